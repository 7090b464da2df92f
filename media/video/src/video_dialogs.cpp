#include "video_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QSlider>
#include <QStringList>

namespace kvo::video {

int QtVideoDialogs::chooseDriver(const std::vector<CaptureDriverInfo>& drivers, int current)
{
    QStringList names;
    int selected = 0;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        names << QString::fromStdString(drivers[i].name + " " + drivers[i].version);
        if (drivers[i].index == current)
            selected = int(i);
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(nullptr, "Select Driver", "", names, selected, false, &ok);
    if (!ok)
        return -1;
    const int row = int(names.indexOf(chosen));
    return row < 0 ? -1 : drivers[std::size_t(row)].index;
}

int QtVideoDialogs::chooseFrameRate(int current)
{
    static const int rates[] = {5, 10, 15, 20, 25};
    const QStringList labels = {" 5 Frame (Default)", "10 Frame", "15 Frame", "20 Frame", "25 Frame"};
    const int step = current / 5;
    const int selected = step >= 1 && step <= 5 ? step - 1 : 0;
    bool ok = false;
    const QString chosen = QInputDialog::getItem(nullptr, "Set Frame Rate", "", labels, selected, false, &ok);
    if (!ok)
        return -1;
    const int row = int(labels.indexOf(chosen));
    return row < 0 ? -1 : rates[row];
}

int QtVideoDialogs::chooseRecordMinutes(int shown)
{
    bool ok = false;
    const int minutes = QInputDialog::getInt(nullptr, "Set Max RecordTime", "Record Time(Min)", shown, 1, 60, 1, &ok);
    return ok ? minutes : -1;
}

bool QtVideoDialogs::deviceSettings(CaptureDevice& device, const char* kind)
{
    const std::vector<CaptureControl> controls = device.controls();
    QDialog dialog;
    dialog.setWindowTitle(QString("Video %1").arg(kind));
    auto* layout = new QFormLayout(&dialog);
    std::vector<QSlider*> sliders;
    if (controls.empty())
        layout->addRow(new QLabel("The camera driver has no settings of this kind."));
    for (const CaptureControl& c : controls) {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(c.minimum, c.maximum);
        slider->setSingleStep(c.step);
        slider->setValue(c.value);
        layout->addRow(QString::fromStdString(c.name), slider);
        sliders.push_back(slider);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    bool changed = false;
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (sliders[i]->value() != controls[i].value)
            changed |= device.setControl(controls[i].id, sliders[i]->value());
    return changed;
}

} // namespace kvo::video
