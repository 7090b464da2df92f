#pragma once
// The entry of the channel's browser module (libkvo_program_control_web.so), looked up by name
// once the program has loaded its own browser: what the browser view shows, into state ("url",
// "title", "text"). False when widget is no browser view.
#include <QJsonObject>

class QWidget;

inline constexpr char kControlWebModuleFile[] = "libkvo_program_control_web.so";
inline constexpr char kControlWebPageState[] = "kvoControlWeb_PageState";
using ControlWebPageState = bool (*)(QWidget* view, QJsonObject* state);
