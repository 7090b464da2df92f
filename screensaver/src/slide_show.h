#pragma once
// The picture pipeline of a saver window: the next file is chosen, read by the reader of its
// extension, fitted to the window (scaled down, scaled up, centred or placed at random on the
// background colour) and given a caption of its name and date. Plain code on QImage: the
// loading thread runs LoadNewBitmap, the GUI thread draws the result.
#include "bitmap_ex.h"
#include "mt_random.h"
#include "saver_settings.h"
#include "slide_list.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QString>

namespace vistrelle {

// Fits `picture` into a W x H display picture on BackColor: scaled keeping its aspect ratio
// when `stretch`, else unscaled (centred, or at a random place with RandPositions when it is
// smaller both ways). 0, or -1 when the display picture cannot be made.
int ResizeBmp(CBitmapEx& display, CBitmapEx& picture, int W, int H, bool stretch, const SaverSettings& settings,
              RandomSource& random);

// Chooses and loads the next (or previous) picture into `display`, which is left empty when
// the file cannot be read. The chooser is the caller's for the duration.
void LoadNewBitmap(SlideChooser& chooser, const SaverSettings& settings, int W, int H, bool back, CBitmapEx& display,
                   RandomSource& random);

// The enabled effects (0..24) of a mask, in increasing order.
std::vector<int> enabledEffects(int effectEnable);
int PickEffect(const std::vector<int>& effects, RandomSource& random);

// The file times a caption may show; invalid when they cannot be read.
struct FileTimes {
    QDateTime modified;
    QDateTime created;
};
FileTimes fileTimes(const QString& path);

// The caption of `path`: its name (with or without extension) or full path, then the date
// (short or long, of the last change or of the creation) and the time. Empty: no caption.
QString captionText(const SaverSettings& settings, const QString& path, const FileTimes& times,
                    const QLocale& locale = QLocale::system());

// Draws the caption centred 6 pixels above the bottom, outlined by four copies in
// FileNameBColor under the text in FileNameColor.
QFont captionFont(int pixelSize);
void drawCaption(QImage& screen, const QString& text, const SaverSettings& settings);

} // namespace vistrelle
