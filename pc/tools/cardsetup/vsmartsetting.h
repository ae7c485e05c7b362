// The smart-setting wizard: seven pages that find out how a receiving card's
// display hardware is wired, each answer sent to the card live and recorded
// in the wizard's table, which ends as the card's setting file.
//
// The host hands over a socket already logged in to the card's settings
// session; the wizard writes on it and leaves it open.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

#include "cardsetup_global.h"
#include "vcommandtable.h"

class QPushButton;
class QVBoxLayout;
class Setting;
class Tcplink3;

class CARDSETUP_EXPORT VSmartSetting : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 7;

    // The window opens centred over parent but stays a window of its own.
    VSmartSetting(int socketDescriptor, unsigned int cardKind, QWidget* parent, bool multiplex);
    ~VSmartSetting() override;

    void Start();
    // The defaults, then an earlier file's values; before Start.
    void SetInitSettingFile(const QString& fileName);

    void AddCommandData(VCommand key, unsigned int value, unsigned int offset);
    CommandData* FindCommandData(VCommand key);
    const VCommandTable& table() const { return table_; }
    QSize GetParentSize() const;

    // The wizard the pages work for (one at a time), or null.
    static VSmartSetting* Shared();
    Tcplink3* link() const { return link_.get(); }
    unsigned int cardKind() const { return card_kind_; }
    int current() const { return current_; }
    Setting* page(int index) const { return pages_.value(index); }
    bool finished() const { return finished_; }

    // While one lives, failed sends are left to the code that made them
    // (the upload has a warning of its own).
    class QuietFailures {
    public:
        explicit QuietFailures(VSmartSetting* wizard) : wizard_(wizard) { wizard_->quiet_ = true; }
        ~QuietFailures() { wizard_->quiet_ = false; }

    private:
        VSmartSetting* wizard_;
    };

public slots:
    void SmartSettingFinish(const QString& filename);
    void SendPacketFail();

signals:
    void SaveSettingFiled(QString filename);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void Next();
    void Back();

private:
    void Init();
    void UiInit();
    void ChildrenShow(int from, int to, bool back);
    void SendClosingCommands();

    VCommandTable table_;
    std::unique_ptr<Tcplink3> link_;
    QList<Setting*> pages_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    int current_ = 0;
    int socket_ = -1;
    bool finished_ = false;
    bool multiplex_ = false;
    // One warning per step the user takes, not one per failed frame.
    bool send_warned_ = false;
    bool quiet_ = false;
    unsigned int card_kind_ = 0;
};
