#pragma once
// Small window functions that the community library shares with the main program and the
// accessories, video, MIDI player, text chat and camera head libraries (built into each).
#include <QRgb>

class QImage;
class QPainter;
class QWidget;

// Moves the window, keeping its size, so that a rectangle of its client area's size is centred
// in the screen's work area. Nothing for a null window.
void CenterWindowOnScreen(QWidget* window);

// Percent in the low byte: 0 changes nothing, otherwise the window's opacity becomes
// percent * 255 / 100 of 255 (at most fully opaque).
void SetWindowTransparency(QWidget* window, unsigned percent);
// Makes the window fully opaque again and redraws it and its children.
void ClearWindowTransparency(QWidget* window);

// Draws the bitmap at (x, y) with every pixel of the key colour left transparent. Nothing for
// a null bitmap or painter.
void DrawMaskedBitmap(const QImage* bitmap, QPainter* painter, int x, int y, QRgb keyColour);
