#pragma once
// A text that is a web link: blue and underlined with a hand cursor; a left click opens the
// link with the desktop's handler (purple once visited; a beep when nothing handles it), a
// right click copies it to the clipboard. Without a link of its own it opens its text.
// Owner: the GUI thread.
#include <QLabel>
#include <QUrl>

#include <functional>

namespace vistrelle {

class StaticLink : public QLabel {
public:
    explicit StaticLink(const QString& text, QWidget* parent = nullptr);
    void setLink(const QString& link) { link_ = link; }
    QString link() const { return link_.isEmpty() ? text() : link_; }
    bool visited() const { return visited_; }
    std::function<bool(const QUrl&)> openUrl;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyColour();
    QString link_;
    bool visited_ = false;
};

} // namespace vistrelle
