#pragma once
// The base of the skinned dialogs: paints its background from a bitmap resource, tiled,
// stretched, centred or as a frame of eight pieces, and lets its texts show that background.
#include "kvo/skin/skin_bitmap.h"
#include "kvo/skin/skin_dib.h"

#include <QDialog>

class CDibDialog : public QDialog {
    Q_OBJECT
public:
    enum BackgroundMode { Tile = 0, Stretch = 1, Centre = 2, Frame = 3 };

    explicit CDibDialog(QWidget* parent = nullptr);
    CDibDialog(int templateId, QWidget* parent);
    ~CDibDialog() override;

    // Keeps the mode and loads the module's bitmap; whether the background could be loaded.
    bool SetBackground(int bitmapId, int mode);
    void ClearBackground();

    bool HasBackground() const { return hasBackground_; }
    int BackgroundMode() const { return backgroundMode_; }
    int TemplateId() const { return templateId_; }
    const CSkinDib& Background() const { return background_; }

protected:
    // Derived dialogs draw their own pictures after calling this.
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void PaintBackground(QPainter& painter);

    // The eight source pieces of the frame mode, filled by the derived dialog.
    CSkinFrameRects frameRects_;

private:
    void applyControlColours(QWidget* child);
    void applyControlColours();

    int templateId_ = 0;
    bool hasBackground_ = false;
    CSkinDib background_;
    int backgroundMode_ = Tile;
};
