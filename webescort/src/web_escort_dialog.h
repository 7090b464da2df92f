#pragma once
// The web escort window: a browser (QtWebEngine) the controller drives and every other member
// follows, with its navigation panel, URL box, Draw Mode button and Auto Run box. The browser's
// events are mapped onto the shared-browsing state: a navigation request the page accepts or
// refuses is the before-navigate event, and a small script injected into every frame reports
// each frame's name and address when its document is created and when it has loaded.
// Owner: the user-interface thread.
#include "draw_apply.h"
#include "navigation_state.h"
#include "wescort_manager.h"

#include <QMainWindow>
#include <QPointer>
#include <QWebEnginePage>

#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolBar;
class QWebEngineView;

namespace kvo::drawing {
class CColorPaletteWnd;
class CToolsHostWnd;
class CWidthPicker;
} // namespace kvo::drawing

namespace kvo::wescort {

class EscortOverlay;
class WebEscortDialog;

// The page reports navigation requests and the injected script's lines to the window.
class EscortPage : public QWebEnginePage {
public:
    EscortPage(WebEscortDialog& window, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    WebEscortDialog& window_;
};

class WebEscortDialog : public QMainWindow, public EscortWindow, public BrowserPort, public UrlPublisher,
                        public OverlayPort {
public:
    explicit WebEscortDialog(CWescortMngrWnd& manager);
    ~WebEscortDialog() override;

    // EscortWindow
    bool initialised() const override { return initialised_; }
    bool isVisible() const override { return QMainWindow::isVisible(); }
    void showWindow(int nCmdShow) override;
    void setEnabled(bool enable) override { QMainWindow::setEnabled(enable); }
    void leaveDrawModeLocal() override;
    void updateControls() override;
    void startReplay() override { navigation_.startReplay(); }
    const UrlList& navigationList() const override { return navigation_.navigationList(); }
    void applyDrawPacket(const uint8_t* data, unsigned length) override;
    std::pair<int, int> scrollPosition() const override;

    // BrowserPort
    std::string navigate(std::string_view frameName, std::string_view address) override;
    void showAddress(std::string_view address) override;
    void leaveDrawModeForReplay() override;
    void refuseAddress(std::string_view address) override;

    // UrlPublisher
    int sendUrlList(const UrlList& list, bool toOne, std::string_view userId) override;

    // OverlayPort
    bool hasOverlay() const override { return overlay_ != nullptr; }
    void enterDrawModeLocal() override;
    void keepDrawLayout(int scrollX, int scrollY) override;
    void drawObject(const kvo::drawing::BoardObject& object) override;
    void clearSelection() override;
    void repaint() override;
    void pageChanged() override;
    void sendCurrentPage() override;

    // From the page.
    bool onNavigationRequest(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void onScriptLine(const QString& message);

    // The Draw Mode button, as the controller presses it.
    void toggleDrawMode();
    // What the tool panels post (tool, width and colour choices, page changes).
    intptr_t onPanelMessage(uint32_t message, intptr_t lParam);
    void navigateTo(const QString& address) { navigation_.navigateTo(address.toStdString()); }
    NavigationState& navigation() { return navigation_; }
    QWebEngineView* view() const { return view_; }
    QLineEdit* urlBox() const { return urlBox_; }
    QPushButton* drawModeButton() const { return drawButton_; }
    QToolBar* navigationPanel() const { return navPanel_; }
    QCheckBox* autoRunBox() const { return autoRun_; }
    EscortOverlay* overlay() const { return overlay_; }
    kvo::drawing::CToolsHostWnd* toolsHost() const { return toolsHost_; }
    kvo::drawing::CWidthPicker* widthPicker() const { return widthPicker_; }
    kvo::drawing::CColorPaletteWnd* palette() const { return palette_; }
    QPushButton* fontButton() const { return fontButton_; }
    bool drawSizing() const { return drawSizing_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void buildToolPanels(QWidget* client);
    void refreshMenu();
    void toolSelected();
    void layoutChildren();
    void setDrawSizing(bool on);

    CWescortMngrWnd& manager_;
    WescortModule& module_;
    NavigationState navigation_;
    EscortPage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* pageHost_ = nullptr;
    QLineEdit* urlBox_ = nullptr;
    QToolBar* navPanel_ = nullptr;
    QPushButton* drawButton_ = nullptr;
    QPushButton* fontButton_ = nullptr;
    std::unique_ptr<kvo::HiddenWindow> relay_;
    kvo::drawing::CToolsHostWnd* toolsHost_ = nullptr;
    kvo::drawing::CWidthPicker* widthPicker_ = nullptr;
    kvo::drawing::CColorPaletteWnd* palette_ = nullptr;
    QAction* colourAction_ = nullptr;
    QAction* fontAction_ = nullptr;
    QCheckBox* autoRun_ = nullptr;
    QAction* autoRunAction_ = nullptr;
    QList<QAction*> toolActions_;
    EscortOverlay* overlay_ = nullptr;
    bool drawSizing_ = false;
    bool initialised_ = false;
    QString token_;
};

} // namespace kvo::wescort
