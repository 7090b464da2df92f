/*
 * The web escort's main window: a web view in a scroll area, with navigation buttons, a URL box,
 * Draw Mode and font buttons, tool panels and a colour palette. It serves as the NavigationState's
 * browser port and publisher, feeding it the page's navigation requests and the per-frame reports
 * that an injected script prints to the console behind a random token. Tool panels post messages
 * through a hidden relay window to onPanelMessage, which updates the module's drawing store and
 * the overlay. Draw Mode fixes the page host at the escort page size, lays an EscortOverlay over
 * it and tells the peers through the manager.
 */
#include "web_escort_dialog.h"

#include "escort_overlay.h"
#include "kvo/drawing/tool_messages.h"
#include "kvo/drawing/tool_panels.h"
#include "wescort_pictures.h"
#include "kvo/event_origin.h"
#include "kvo/program_path.h"
#include "wescort_library.h"
#include "wescort_module.h"

#include <QFont>
#include <QAction>

#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QIcon>
#include <QPixmap>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QLayout>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace kvo::wescort {

namespace {

constexpr int kMinimumSide = 400;
constexpr char kFollowerUrlNote[] = "Only the captain can lead the Web Escort: you follow the captain's pages.";

// Reports each frame's document as it is created and once it has loaded. It runs in a world
// of its own, so the page can neither read the token nor fake a report.
QString frameReportScript(const QString& token)
{
    // The token goes in as a quoted JavaScript string; each report is one console line of token,
    // kind and a JSON object, and about:blank documents are never reported.
    return QStringLiteral(R"((function () {
  var tag = %1;
  function report(kind) {
    if (location.href === "about:blank") return;
    console.log(tag + kind + JSON.stringify({top: window === window.top, name: window.name, url: location.href}));
  }
  report("created:");
  window.addEventListener("load", function () { report("loaded:"); });
})();)")
        .arg("\"" + token + "\"");
}

// Navigates the frame of that name, looked for through the whole frame tree.
QString frameNavigationScript(const QString& frame, const QString& url)
{
    // Frame name and address are passed as a compact JSON array literal, so quotes or backslashes
    // in either cannot break the script.
    const QString args = QString::fromUtf8(QJsonDocument(QJsonArray{frame, url}).toJson(QJsonDocument::Compact));
    // Frames whose name cannot be read from here throw; the try blocks skip them, and when no
    // frame matches, nothing is navigated.
    return QStringLiteral(R"((function (a) {
  function find(w) {
    for (var i = 0; i < w.frames.length; i++) {
      try { if (w.frames[i].name === a[0]) return w.frames[i]; } catch (e) {}
      try { var f = find(w.frames[i]); if (f) return f; } catch (e) {}
    }
    return null;
  }
  var f = find(window);
  if (f) f.location.href = a[1];
})(%1);)")
        .arg(args);
}

QUrl toUrl(std::string_view address)
{
    const QString text = QString::fromUtf8(address.data(), qsizetype(address.size()));
    // An address starting with '/' is taken as a local file path, so /tmp/page.html becomes a file
    // URL; anything else is parsed as a URL.
    return text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text);
}

// Indexed by tool number, which each menu action also stores as its data.
const char* const kToolNames[] = {"Select(&S)", "Delete(&A)", "Pen Drawing(&P)", "Color Drawing(&H)", "Draw Line(&L)",
                                  "Text(&T)", "Rectangle(&R)", "Filled Rectangle(&F)", "Draw Ellipse(&U)",
                                  "Draw Filled Ellipse(&D)"};
// The Tools menu lists them in this order.
const int kToolMenuOrder[] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9};

// Hands what the tool panels post to the window.
class PanelRelay : public kvo::HiddenWindow {
public:
    explicit PanelRelay(WebEscortDialog& window) : window_(window) {}
    ~PanelRelay() override { destroyWindow(hwnd()); }
    // Every message from the panels reaches onPanelMessage with only its lParam; the wParam is
    // dropped.
    intptr_t onMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        return window_.onPanelMessage(message, lParam);
    }

private:
    WebEscortDialog& window_;
};

// A picture with the key colour made clear.
QPixmap keyed(const QImage& image)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    // Only pixels exactly of the key colour are masked; near shades stay opaque.
    pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 0, 255)));
    return pixmap;
}

// Pictures come from the Qt resource system, named by their numeric id.
QImage picture(int id) { return QImage(QStringLiteral(":/kvo/wescort/%1.png").arg(id)); }

// A button picture of four frames: normal, hover, pressed, disabled.
QIcon buttonIcon(int id)
{
    using namespace wescort_pictures;
    // Frame n is cut at x = n x kButtonWidth; the hover frame goes to QIcon::Active and the
    // pressed one to QIcon::Selected.
    const QImage strip = picture(id);
    QIcon icon;
    const QIcon::Mode modes[4] = {QIcon::Normal, QIcon::Active, QIcon::Selected, QIcon::Disabled};
    for (int frame = 0; frame < 4; ++frame)
        icon.addPixmap(keyed(strip.copy(frame * kButtonWidth, 0, kButtonWidth, kButtonHeight)), modes[frame]);
    return icon;
}

// Packs the colour as 0x00BBGGRR with red in the lowest byte; alpha is dropped.
uint32_t toColorRef(const QColor& c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; }

} // namespace

EscortPage::EscortPage(WebEscortDialog& window, QObject* parent) : QWebEnginePage(parent), window_(window) {}

// The dialog's answer decides whether the browser proceeds.
bool EscortPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    return window_.onNavigationRequest(url, type, isMainFrame);
}

// Every console line reaches onScriptLine, which acts only on those starting with the token.
void EscortPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&)
{
    window_.onScriptLine(message);
}

WebEscortDialog::WebEscortDialog(CWescortMngrWnd& manager)
    : manager_(manager), module_(manager.module()), navigation_(module_, *this, *this)
{
    setWindowTitle("Web Escort");
    setFont(QFont(QStringLiteral("Arial"), 9));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(kMinimumSide, kMinimumSide);
    // Every frame report is prefixed with this random base-36 number and a '|', so other console
    // lines are ignored.
    token_ = QString::number(QRandomGenerator::system()->generate64(), 36) + "|";
    buildMenu();

    auto* client = new QWidget(this);
    setCentralWidget(client);

    navPanel_ = new QToolBar(client);
    navPanel_->setObjectName("navigationPanel");
    const struct {
        const char* tip;
        QWebEnginePage::WebAction action;
    } buttons[] = {{"Back", QWebEnginePage::Back}, {"Next", QWebEnginePage::Forward}, {"Stop", QWebEnginePage::Stop},
                   {"Refresh", QWebEnginePage::Reload}, {"Home", QWebEnginePage::NoWebAction}};
    const QImage navIcons = picture(wescort_pictures::kNavigationIcons);
    int image = 0;
    for (const auto& b : buttons) {
        using namespace wescort_pictures;
        // Icons are cut left to right from one strip, the n-th button taking the n-th icon.
        const QIcon icon(keyed(navIcons.copy(kNavigationIconWidth * image++, 0, kNavigationIconWidth, kNavigationIconHeight)));
        QAction* a = navPanel_->addAction(icon, QString::fromLatin1(b.tip));
        a->setToolTip(QString::fromLatin1(b.tip));
        const auto action = b.action;
        // Home has no web action of its own: NoWebAction makes its button load the default page.
        connect(a, &QAction::triggered, this, [this, action] {
            if (action == QWebEnginePage::NoWebAction)
                navigateTo(QString::fromStdString(module_.defaultPage));
            else
                page_->triggerAction(action);
        });
    }

    urlBox_ = new QLineEdit(client);
    urlBox_->setObjectName("urlBox");
    connect(urlBox_, &QLineEdit::returnPressed, this, [this] {
        // The typed text becomes the shown address before it is loaded.
        navigation_.setShownAddress(urlBox_->text().toStdString());
        navigateTo(urlBox_->text());
    });

    drawButton_ = new QPushButton(client);
    drawButton_->setIcon(buttonIcon(wescort_pictures::kDrawModeButton));
    drawButton_->setIconSize(QSize(wescort_pictures::kButtonWidth, wescort_pictures::kButtonHeight));
    drawButton_->setFlat(true);
    drawButton_->setObjectName("drawMode");
    drawButton_->setToolTip("Draw Mode");
    connect(drawButton_, &QPushButton::clicked, this, [this] { toggleDrawMode(); });

    fontButton_ = new QPushButton(client);
    fontButton_->setIcon(buttonIcon(wescort_pictures::kFontButton));
    fontButton_->setIconSize(QSize(wescort_pictures::kButtonWidth, wescort_pictures::kButtonHeight));
    fontButton_->setFlat(true);
    connect(fontButton_, &QPushButton::clicked, this, [this] {
        if (overlay_)
            overlay_->FontCommand();
    });
    fontButton_->setObjectName("font");
    fontButton_->setToolTip("Font");
    buildToolPanels(client);

    autoRun_ = new QCheckBox("Auto Run", client);
    autoRun_->setChecked(module_.autoRun != 0);
    // The check box and the Options item mirror each other through module_.autoRun;
    // QAction::setChecked emits no triggered, so the two never bounce, and buildMenu has already
    // created autoRunAction_.
    connect(autoRun_, &QCheckBox::toggled, this, [this](bool on) {
        module_.autoRun = on ? 1 : 0;
        autoRunAction_->setChecked(on);
    });

    scroll_ = new QScrollArea(client);
    scroll_->setWidgetResizable(true);
    // The scroll area's widget; Draw Mode sizes it to the escort page and puts the overlay on it.
    pageHost_ = new QWidget;
    auto* pageLayout = new QVBoxLayout(pageHost_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(pageHost_);
    pageLayout->addWidget(view_);
    // Made with the view as parent and then set on it; the destructor detaches and deletes it
    // before the view goes.
    page_ = new EscortPage(*this, view_);
    QWebEngineScript reporter;
    reporter.setName("kvo-frames");
    reporter.setSourceCode(frameReportScript(token_));
    // Injected at document creation into the application world and every subframe, so each frame's
    // document reports itself as soon as it exists.
    reporter.setInjectionPoint(QWebEngineScript::DocumentCreation);
    reporter.setWorldId(QWebEngineScript::ApplicationWorld);
    reporter.setRunsOnSubFrames(true);
    page_->scripts().insert(reporter);
    view_->setPage(page_);
    scroll_->setWidget(pageHost_);

    resize(640, 480);
    move(0, 0);
    layoutChildren();
    // A controller starts from its own pages: an empty received list makes startReplay load the
    // current page instead of replaying.
    if (module_.controller)
        module_.received.clear();
    initialised_ = true;
    navigation_.startReplay();
    module_.ownUserId = module_.kernel->userId(MAX_REMOTE_CLIENTS);
    updateControls();
    show();
}

WebEscortDialog::~WebEscortDialog()
{
    // Draw Mode's store and overlay are cleared without telling the peers.
    leaveDrawModeLocal();
    // The page goes before the view that shows it.
    view_->setPage(nullptr);
    delete page_;
}

void WebEscortDialog::buildMenu()
{
    QMenu* file = menuBar()->addMenu("File(&F)");
    connect(file->addAction("Exit(&X)"), &QAction::triggered, this, [this] { close(); });
    QMenu* tools = menuBar()->addMenu("Tools(&T)");
    for (int tool : kToolMenuOrder) {
        QAction* a = tools->addAction(kToolNames[tool]);
        // Delete acts once and never shows a check; the others show the current tool.
        a->setCheckable(tool != 1);
        a->setData(tool);
        toolActions_.append(a);
        connect(a, &QAction::triggered, this, [this, tool] {
            // Delete acts on the selection at once instead of becoming the tool.
            if (tool == kvo::drawing::TOOL_DELETE) {
                if (overlay_)
                    overlay_->DeleteSelection();
            } else if (toolsHost_) {
                toolsHost_->SelectTool(tool);
            }
        });
    }
    tools->addSeparator();
    colourAction_ = tools->addAction("Color(&C)");
    connect(colourAction_, &QAction::triggered, this, [this] {
        // The colour dialog opens on black each time; cancelling gives an invalid colour and
        // changes nothing.
        const QColor chosen = QColorDialog::getColor(Qt::black, this);
        if (chosen.isValid())
            palette_->SetCurrentColor(toColorRef(chosen), 1);
    });
    fontAction_ = tools->addAction("Font(&O)");
    connect(fontAction_, &QAction::triggered, this, [this] {
        if (overlay_)
            overlay_->FontCommand();
    });
    // Checks and enabled states are recomputed each time the menu opens.
    connect(tools, &QMenu::aboutToShow, this, [this] { refreshMenu(); });
    QMenu* options = menuBar()->addMenu("Options(&O)");
    autoRunAction_ = options->addAction("Auto Run");
    autoRunAction_->setCheckable(true);
    autoRunAction_->setChecked(module_.autoRun != 0);
    connect(autoRunAction_, &QAction::triggered, this, [this] {
        // The item flips module_.autoRun itself, then brings the check box in line.
        module_.autoRun = module_.autoRun ? 0 : 1;
        autoRun_->setChecked(module_.autoRun != 0);
    });
}

void WebEscortDialog::buildToolPanels(QWidget* client)
{
    // The relay's hidden window is the target every panel is created with, so it must exist before
    // them.
    relay_ = std::make_unique<PanelRelay>(*this);
    toolsHost_ = new kvo::drawing::CToolsHostWnd(client, relay_->hwnd());
    toolsHost_->setGeometry(QRect(QPoint(8, 38), QPoint(60, 173)));
    widthPicker_ = new kvo::drawing::CWidthPicker(client, relay_->hwnd());
    widthPicker_->setObjectName("widthPicker");
    widthPicker_->setGeometry(6, 235, 50, 80);
    widthPicker_->LayoutSizeRects();
    // The picker starts hidden; toolSelected shows it only for tools with a width.
    widthPicker_->hide();
    palette_ = new kvo::drawing::CColorPaletteWnd(client, relay_->hwnd());
    palette_->setObjectName("palette");
    // Created across the window's bottom; layoutChildren then gives it its final place and width.
    palette_->Create(QRect(0, height() - 55, width(), 55));
    palette_->BuildCells(14);
}

void WebEscortDialog::refreshMenu()
{
    using namespace kvo::drawing;
    // The overlay exists only in Draw Mode, so its presence is the mode.
    const bool drawMode = overlay_ != nullptr;
    for (QAction* a : toolActions_) {
        a->setEnabled(drawMode);
        a->setChecked(drawMode && a->data().toInt() == module_.currentTool);
    }
    const int tool = module_.currentTool;
    // Colour is offered in Draw Mode for every tool but Delete, and for Select only while
    // something is selected.
    colourAction_->setEnabled(drawMode && tool != TOOL_DELETE && (tool != TOOL_SELECT || overlay_->HasSelection()));
    fontAction_->setEnabled(drawMode && tool == TOOL_TEXT);
    autoRunAction_->setChecked(module_.autoRun != 0);
}

intptr_t WebEscortDialog::onPanelMessage(uint32_t message, intptr_t lParam)
{
    using namespace kvo::drawing;
    auto& store = module_.store;
    const int page = store.currentPage();
    switch (message) {
    case WM_DRAWDLG_PAGE_CHANGED:
        // The picker and palette take that page's settings for the current tool; a non-zero lParam
        // also sends the page to the peers.
        pageChanged();
        widthPicker_->SetWidth(store.GetToolWidth(page, module_.currentTool));
        palette_->SetCurrentColor(store.GetToolColor(page, module_.currentTool), 0);
        if (lParam)
            sendCurrentPage();
        return 1;
    case WM_DRAWDLG_TOOL_SELECTED:
        // The tools bar posts the tool it pressed: Delete acts on the selection and keeps the tool.
        if (lParam == TOOL_DELETE) {
            if (overlay_)
                overlay_->DeleteSelection();
            return 1;
        }
        // A value outside the tool range leaves the current tool as it was, but toolSelected still
        // runs and applies it again.
        if (lParam >= TOOL_SELECT && lParam <= TOOL_FILLED_ELLIPSE)
            module_.currentTool = int(lParam);
        toolSelected();
        return 1;
    case WM_DRAWDLG_WIDTH_CHANGED:
        store.SetToolWidth(page, module_.currentTool, widthPicker_->GetWidth());
        return 1;
    case WM_DRAWDLG_COLOR_CHANGED:
        // The colour is stored for the current tool and also applied to any selection in the
        // overlay.
        store.SetToolColor(page, module_.currentTool, palette_->GetCurrentColor());
        if (overlay_)
            overlay_->RecolourSelection(palette_->GetCurrentColor());
        return 1;
    default:
        return 0;
    }
}

void WebEscortDialog::toolSelected()
{
    using namespace kvo::drawing;
    if (!overlay_)
        return;
    const int tool = module_.currentTool;
    const int page = module_.store.currentPage();
    // The overlay ends its gesture and commits typed text before the panels follow the new tool.
    overlay_->SetTool(tool);
    // Pen, highlighter, line, rectangle and ellipse take a width; text and the filled shapes hide
    // the picker.
    const bool widths = tool == TOOL_PEN || tool == TOOL_HIGHLIGHTER || tool == TOOL_LINE || tool == TOOL_RECTANGLE ||
                        tool == TOOL_ELLIPSE;
    widthPicker_->setVisible(widths && module_.controller);
    if (widths)
        widthPicker_->SetWidth(module_.store.GetToolWidth(page, tool));
    // Select leaves the palette showing its last colour.
    if (tool != TOOL_SELECT)
        palette_->SetCurrentColor(module_.store.GetToolColor(page, tool), 0);
    fontButton_->setEnabled(tool == TOOL_TEXT && module_.controller);
}

void WebEscortDialog::layoutChildren()
{
    QWidget* client = centralWidget();
    const int w = client->width(), h = client->height();
    // Fixed pixel positions: navigation bar and URL box on top, tools at the left edge, the scroll
    // area between, palette and Auto Run along the bottom 55 pixels.
    navPanel_->setGeometry(0, 0, 125, 30);
    navPanel_->setIconSize(QSize(wescort_pictures::kNavigationIconWidth, wescort_pictures::kNavigationIconHeight));
    navPanel_->layout()->setSpacing(0);
    navPanel_->layout()->setContentsMargins(0, 0, 0, 0);
    urlBox_->setGeometry(125, 0, w - 130, 25);
    scroll_->setGeometry(65, 30, w - 70, h - 82);
    drawButton_->setGeometry(8, 162, 52, 28);
    fontButton_->setGeometry(8, 192, 52, 28);
    palette_->setGeometry(55, h - 55, 305, 55);
    // At least the place the layout gives, wide enough for its text in the font at hand.
    autoRun_->setGeometry(370, h - 40, std::max(70, autoRun_->sizeHint().width()), 20);
}

void WebEscortDialog::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Every child is placed again for the new size after the base class has handled the event.
    layoutChildren();
}

void WebEscortDialog::closeEvent(QCloseEvent* event)
{
    // The close is always ignored here, so the window stays until the manager closes it.
    event->ignore();
    // The manager owns the window; closing it is the manager's, on the next turn, as the step of
    // whoever closed it (the user's close stays his).
    QMetaObject::invokeMethod(
        this, kvo::keepingOrigin([m = &manager_] { m->CloseDialog(); }), Qt::QueuedConnection);
}

void WebEscortDialog::showWindow(int nCmdShow)
{
    // 0 hides; any other value shows the window normal and brings it to the front.
    if (nCmdShow == 0) {
        hide();
        return;
    }
    showNormal();
    raise();
}

void WebEscortDialog::updateControls()
{
    const bool controller = module_.controller != 0;
    const bool drawMode = overlay_ != nullptr;
    // A controller can navigate only outside Draw Mode; a follower never can.
    for (QAction* a : navPanel_->actions())
        a->setEnabled(controller && !drawMode);
    // Commands 200 to 209 of the tools bar are enabled only for a controller in Draw Mode.
    for (int command = 200; command <= 209; ++command)
        toolsHost_->EnableTool(command, drawMode && controller);
    if (!drawMode) {
        fontButton_->setEnabled(false);
        widthPicker_->hide();
    }
    drawButton_->setEnabled(controller);
    if (!controller)
        widthPicker_->hide();
    urlBox_->setEnabled(controller && !drawMode);
    // A member who only follows finds the box grey; it says why, when empty and on hovering.
    const QString followerNote = controller ? QString() : QString::fromUtf8(kFollowerUrlNote);
    urlBox_->setPlaceholderText(followerNote);
    urlBox_->setToolTip(followerNote);
    refreshMenu();
}

std::pair<int, int> WebEscortDialog::scrollPosition() const
{
    return {scroll_->horizontalScrollBar()->value(), scroll_->verticalScrollBar()->value()};
}

std::string WebEscortDialog::navigate(std::string_view frameName, std::string_view address)
{
    // An empty frame name loads the top document directly; a named frame is reached by script. The
    // returned text is the address as the QUrl renders it, which takeRequested later matches
    // against the browser's request.
    const QUrl url = toUrl(address);
    if (frameName.empty())
        page_->load(url);
    else
        page_->runJavaScript(
            frameNavigationScript(QString::fromUtf8(frameName.data(), qsizetype(frameName.size())), url.toString()));
    return url.toString().toStdString();
}

void WebEscortDialog::showAddress(std::string_view address)
{
    urlBox_->setText(QString::fromUtf8(address.data(), qsizetype(address.size())));
}

void WebEscortDialog::leaveDrawModeForReplay()
{
    // Leaves Draw Mode locally and lets the page host follow the viewport again, without sending
    // DRAW_LEAVE_MODE as toggleDrawMode does.
    leaveDrawModeLocal();
    setDrawSizing(false);
}

void WebEscortDialog::refuseAddress(std::string_view address)
{
    statusBar()->showMessage("Refused: " + QString::fromUtf8(address.data(), qsizetype(address.size())));
}

int WebEscortDialog::sendUrlList(const UrlList& list, bool toOne, std::string_view userId)
{
    // Publishing goes through the manager, whose result is passed back unchanged.
    return manager_.SendUrlList(list, toOne, userId);
}

bool WebEscortDialog::onNavigationRequest(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    const std::string address = url.toString().toStdString();
    bool accept;
    // A main-frame redirect is accepted without calling beforeNavigate, so it is neither recorded
    // nor checked against requested_.
    if (isMainFrame) {
        // A redirect continues the navigation the browser already reported.
        accept = type == QWebEnginePage::NavigationTypeRedirect || !navigation_.beforeNavigate(address, {});
    } else {
        // A frame's navigation; its name comes from its new document's report. A follower refuses
        // the ones a user starts (a click, a form, history) unless the library started them; the
        // frames a page loads by itself may ask after the page's first frame completed.
        const bool byUser = type == QWebEnginePage::NavigationTypeLinkClicked ||
                            type == QWebEnginePage::NavigationTypeFormSubmitted ||
                            type == QWebEnginePage::NavigationTypeBackForward ||
                            type == QWebEnginePage::NavigationTypeReload || type == QWebEnginePage::NavigationTypeTyped;
        // takeRequested comes last, so a request is used up only when nothing else accepts: a
        // follower's click to an address the library did not load is refused.
        accept = module_.controller || navigation_.programNavigating() || !byUser || navigation_.takeRequested(address);
    }
    // The observer, when set, hears every decision with its address.
    if (module_.observer)
        module_.observer(accept ? "navigate" : "refused", isMainFrame ? "" : "(frame)", address);
    return accept;
}

void WebEscortDialog::onScriptLine(const QString& message)
{
    if (!message.startsWith(token_))
        return;
    const QString rest = message.mid(token_.size());
    const bool created = rest.startsWith("created:");
    const bool loaded = rest.startsWith("loaded:");
    if (!created && !loaded)
        return;
    // The JSON starts after the first colon past the token, the one ending the kind; a malformed
    // body gives an empty object, so url and name read as empty.
    const QJsonObject report = QJsonDocument::fromJson(rest.mid(rest.indexOf(':') + 1).toUtf8()).object();
    const std::string url = report.value("url").toString().toStdString();
    const std::string name = report.value("name").toString().toStdString();
    if (created) {
        // The top document was reported by its navigation request. A frame without a name
        // cannot be told apart from the top document in the list, nor navigated by name: it
        // is followed as part of its page.
        if (!report.value("top").toBool() && !name.empty())
            navigation_.beforeNavigate(url, name);
        return;
    }
    // A loaded report from any frame, named or not, goes to documentComplete with its address.
    navigation_.documentComplete(url);
    if (module_.observer)
        module_.observer("loaded", name, url);
}

void WebEscortDialog::setDrawSizing(bool on)
{
    drawSizing_ = on;
    // In Draw Mode the host keeps the fixed 1280 x 2000 escort page size and the scroll area
    // scrolls over it; otherwise the host follows the viewport.
    if (on) {
        scroll_->setWidgetResizable(false);
        pageHost_->resize(kEscortPageWidth, kEscortPageHeight);
    } else {
        scroll_->setWidgetResizable(true);
    }
}

void WebEscortDialog::enterDrawModeLocal()
{
    // Entering twice does nothing.
    if (overlay_)
        return;
    setDrawSizing(true);
    overlay_ = new EscortOverlay(pageHost_, manager_);
    overlay_->raise();
    overlay_->show();
    module_.store.InsertPage(module_.store.GetPageCount() - 1, 1);
    // Page 0 becomes current, and pageChanged clears any selection and repaints the new overlay.
    module_.store.setCurrentPage(0);
    pageChanged();
}

void WebEscortDialog::leaveDrawModeLocal()
{
    // The store is emptied first; with no overlay the delete of a null pointer does nothing.
    module_.store.ClearAllPages();
    module_.store.ClearSelection();
    delete overlay_;
    overlay_ = nullptr;
}

void WebEscortDialog::toggleDrawMode()
{
    // Only a controller switches modes.
    if (!module_.controller)
        return;
    if (overlay_) {
        leaveDrawModeLocal();
        setDrawSizing(false);
        // The peers are told after the local state changed, with the store's current page.
        manager_.SendDrawCommand(DRAW_LEAVE_MODE, nullptr, 0, module_.store.currentPage());
        drawButton_->setToolTip("Draw Mode");
        drawButton_->setIcon(buttonIcon(wescort_pictures::kDrawModeButton));
    } else {
        enterDrawModeLocal();
        drawButton_->setToolTip("Web Navigation Mode");
        drawButton_->setIcon(buttonIcon(wescort_pictures::kWebModeButton));
        manager_.SendDrawCommand(DRAW_ENTER_MODE, nullptr, 0, module_.store.currentPage());
        // The current tool is posted to the relay, which hands it to onPanelMessage so the new
        // overlay and panels take it up.
        postMessage(relay_->hwnd(), kvo::drawing::WM_DRAWDLG_TOOL_SELECTED, 0, module_.currentTool);
    }
    updateControls();
}

void WebEscortDialog::applyDrawPacket(const uint8_t* data, unsigned length)
{
    // Received drawing packets are handled by the free applyDrawPacket with this dialog as its
    // target.
    kvo::wescort::applyDrawPacket(module_, *this, data, length);
}

void WebEscortDialog::keepDrawLayout(int scrollX, int scrollY)
{
    setDrawSizing(true);
    // The scroll bars are set only when the peer's position differs from the current one.
    if (scrollPosition() != std::pair<int, int>{scrollX, scrollY}) {
        scroll_->horizontalScrollBar()->setValue(scrollX);
        scroll_->verticalScrollBar()->setValue(scrollY);
    }
}

void WebEscortDialog::drawObject(const kvo::drawing::BoardObject&)
{
    // The object itself is unused: the whole overlay is scheduled for repainting.
    if (overlay_)
        overlay_->update();
}

void WebEscortDialog::clearSelection()
{
    // Without an overlay the store's selection is cleared directly.
    if (overlay_)
        overlay_->ClearSelection();
    else
        module_.store.ClearSelection();
}

void WebEscortDialog::repaint()
{
    if (overlay_)
        overlay_->Repaint();
}

void WebEscortDialog::pageChanged()
{
    clearSelection();
    repaint();
}

void WebEscortDialog::sendCurrentPage()
{
    // Sends the store's current page with DRAW_SELECT_PAGE and no parameter block.
    manager_.SendDrawCommand(DRAW_SELECT_PAGE, nullptr, 0, module_.store.currentPage());
}

std::unique_ptr<EscortWindow> makeWebEscortDialog(CWescortMngrWnd& manager)
{
    return std::make_unique<WebEscortDialog>(manager);
}

} // namespace kvo::wescort
