#pragma once
// The base of the main program's skinned windows: a picture file of the skin folder gives the
// window its size, its background and its shape (magenta pixels are cut out). A top-level
// skinned window (popup) has no frame and is moved by a press anywhere on it.
// Owner thread: the user-interface thread.
#include "kvo/skin/skin_bitmap.h"
#include "kvo/window_drag.h"

#include <QImage>
#include <QString>
#include <QWidget>

class CSkinWnd : public QWidget, public CBitmapRegion {
    Q_OBJECT
public:
    explicit CSkinWnd(const QString& picturePath, bool popup = true);
    ~CSkinWnd() override;

    // Loads the picture (unless one is loaded), sizes the window to it and cuts its region.
    // False when the picture cannot be read: the window is then not made.
    virtual bool Create(QWidget* parent, int controlId);
    // Drops the current picture and reads picturePath anew; false leaves the window without one.
    bool ReloadPicture();
    // Cuts the window's region out of the loaded picture and redraws.
    void ApplyRegion();

    void SetPicturePath(const QString& path) { picturePath_ = path; }
    const QString& PicturePath() const { return picturePath_; }
    const QImage& Picture() const { return picture_; }
    bool IsPopup() const { return popup_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString picturePath_;
    QImage picture_;
    bool popup_ = true;
    kvo::WindowDrag drag_{this};
};
