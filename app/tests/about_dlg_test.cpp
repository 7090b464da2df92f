#include "about/about_dlg.h"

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
    QTimer::singleShot(0, &box, [&] {
        auto* ok = box.findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        ok->click();
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

} // namespace
} // namespace kvo::app
