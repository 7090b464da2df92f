/*
 * Checks that the About box is titled for the product and that its "product" label names it with
 * its version. It also checks that OK ends exec() as Accepted and that no text is cut off.
 */
#include "about/about_dlg.h"
#include "kvo/testing/label_fit.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace kvo::app {
namespace {

TEST(AboutBox, NamesTheProductAndItsVersionAndClosesWithOk)
{
    CAboutDlg box;
    EXPECT_EQ(box.windowTitle(), "About kavuno");
    auto* product = box.findChild<QLabel*>("product");
    ASSERT_NE(product, nullptr);
    EXPECT_TRUE(product->text().contains("kavuno"));
    EXPECT_TRUE(product->text().contains("3.50"));
    // Queued before exec(), the click runs inside the dialog's own event loop and ends it. Without
    // it exec() would block the test.
    QTimer::singleShot(0, &box, [&] {
        auto* ok = box.findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        ok->click();
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

// Under the tests' fonts the box gives each text its room.
TEST(AboutBox, EveryTextFitsItsControl)
{
    CAboutDlg box;
    box.show();
    EXPECT_EQ(kvo::test::textsCutOff(&box), std::vector<std::string>{});
}

} // namespace
} // namespace kvo::app
