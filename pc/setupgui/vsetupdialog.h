// What the device-settings dialogs share: their window form, the copied
// device list and the coloured status line.
#pragma once

#include <QColor>
#include <QList>

#include <functional>

#include "vdeviceinfo.h"

class QComboBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QTableView;
class QWidget;
class VDeviceDirectory;

namespace VlSetup {

template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// "Connected Device" (the label named label_name), the device list
// "ExistingDevice" and the card's "ID" label, in a row.
QHBoxLayout* DeviceRow(QWidget* dialog, const QString& label_text, const char* label_name, QComboBox** list,
                       QLabel** id);

// No parent, deleted when closed, no minimise or maximise button, centred
// over center_over.
void MakeDialogWindow(QDialog* dialog, QWidget* center_over);

// Moves dialog so that it is centred over center_over (when given).
void CentreOver(QWidget* dialog, QWidget* center_over);

// Window flags cleared, then no minimise or maximise button.
void NoMinMaxButtons(QWidget* window);

// Copies of the directory's cards, in table order; `keep` filters.
QList<VDeviceInfo> CopyDeviceTable(const VDeviceDirectory* directory,
                                   bool (*keep)(const VDeviceInfo&) = nullptr);

// Escape closes the window and Return or Enter run ok; false for other
// keys, which the caller handles.
bool CloseOrAccept(QWidget* window, int key, const std::function<void()>& ok);

// Header texts centred and elided at the right, the last column stretched.
void StyleHeader(QTableView* table);

// Copies of the directory's cards, each shown by its name (its address
// when it has none), in table order.
QList<VDeviceInfo> FillDeviceList(const VDeviceDirectory* directory, QComboBox* list);

void ShowStatus(QLabel* status, const QString& text, const QColor& colour);

const QColor kProgress(0, 0, 255);
const QColor kFailure(255, 0, 0);

}  // namespace VlSetup
