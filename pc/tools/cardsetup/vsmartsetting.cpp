/*
 * Runs the wizard window: Init creates the pages up front and ChildrenShow puts one at a time into
 * the layout. Going forward applies the page being left and going back stops it, in both cases
 * before the next page's Enter sends its own state. The pages and the window share one Tcplink3 on
 * the host's socket and one table of answers. Next and Back decide which page follows, and
 * closeEvent decides whether the card keeps the trial values or is told to revert.
 */
#include "vsmartsetting.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "tcplink3.h"
#include "vdialogs.h"
#include "vl/wire/settings.h"
#include "vpaintpoint.h"
#include "vsettingpages.h"
#include "vsmartsettingfile.h"
#include "vtranslation.h"

namespace {

const char kContext[] = "VSmartSetting";
// Set by Init and cleared by the destructor only while it still points to the dying wizard, so a
// newer one is not lost.
VSmartSetting* g_wizard = nullptr;

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate(kContext, text); }

// Indexes into pages_, so they have to match the order in which Init fills the list. kPoints is
// the last page, kPageCount - 1.
enum Page { kBasic = 0, kDataPolarity = 1, kOEPolarity = 2, kColour = 3, kPoints = 6 };

}  // namespace

VSmartSetting* VSmartSetting::Shared() { return g_wizard; }

// The parent serves only to centre the window and does not own it. With WA_DeleteOnClose the
// wizard deletes itself once a close is accepted, so it has to live on the heap and a pointer to
// it is dead afterwards.
VSmartSetting::VSmartSetting(int socketDescriptor, unsigned int cardKind, QWidget* parent, bool multiplex)
    : QWidget(nullptr) {
    setObjectName(QLatin1String(kContext));
    layout_ = new QVBoxLayout(this);
    layout_->setObjectName(QStringLiteral("main_verticalLayout"));
    layout_->setSpacing(6);
    layout_->setContentsMargins(11, 11, 11, 11);
    // Holds the page area open until Start hides it. It keeps layout index 0 even when hidden,
    // which is why pages are inserted at index 1, between it and the buttons.
    placeholder_ = new QWidget;
    placeholder_->setObjectName(QStringLiteral("Parent"));
    placeholder_->setMinimumSize(330, 280);
    layout_->addWidget(placeholder_);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(182, 17, QSizePolicy::Expanding, QSizePolicy::Minimum));
    back_ = new QPushButton;
    back_->setObjectName(QStringLiteral("Back"));
    next_ = new QPushButton;
    next_->setObjectName(QStringLiteral("Next"));
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    layout_->addLayout(buttons);
    resize(348, 329);

    multiplex_ = multiplex;
    socket_ = socketDescriptor;
    card_kind_ = cardKind;
    // The socket, the multiplex flag and the card kind are stored first because Init hands the
    // first two to the link.
    UiInit();
    Init();
    finished_ = false;
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowModal);
    // Half the difference in size on each side: a parent at x 100 and 800 wide puts a window 350
    // wide at 100 + 225 = 325. With a smaller parent the difference is negative and the window
    // overhangs evenly.
    if (parent)
        move(parent->x() + (parent->width() - width()) / 2, parent->y() + (parent->height() - height()) / 2);
}

VSmartSetting::~VSmartSetting() {
    // Pages that were never shown have no parent widget to delete them, so all are deleted here,
    // while the link and Shared() still exist. A page already in the layout takes itself off its
    // parent when deleted.
    for (Setting* page : pages_)
        delete page;
    pages_.clear();
    // The socket belongs to the host, so the link is turned away from it before being destroyed.
    link_->SetSocket(-1, false);
    link_.reset();
    if (g_wizard == this)
        g_wizard = nullptr;
}

void VSmartSetting::UiInit() {
    back_->setText(Tr("Back"));
    next_->setText(Tr("Next"));
    connect(back_, &QPushButton::clicked, this, &VSmartSetting::Back);
    connect(next_, &QPushButton::clicked, this, &VSmartSetting::Next);
}

// The link and g_wizard are in place before the first page is constructed, so a page can already
// reach both through Shared().
void VSmartSetting::Init() {
    link_.reset(new Tcplink3);
    link_->SetSocket(socket_, multiplex_);
    connect(link_.get(), &Tcplink3::SendFail, this, &VSmartSetting::SendPacketFail);
    g_wizard = this;
    pages_ << new VBasicSetting << new VDataPolarity << new VOEPolarity << new VColorChanel << new VLines
           << new VScanMode << new VPaintPoint(this);
    for (Setting* page : pages_)
        page->Show(false);
}

// The defaults go in first, so keys the file lacks or Load skips still have a value. A file that
// cannot be opened leaves the defaults without a message; only a refused one is reported.
void VSmartSetting::SetInitSettingFile(const QString& fileName) {
    SmartSettingFile::InstallDefaults(&table_);
    if (fileName.isEmpty())
        return;
    if (SmartSettingFile::LoadFile(fileName, &table_) == SmartSettingFile::LoadResult::kRefused)
        Vl::VDialogs::Message(
            this, QMessageBox::Warning, Tr("Message"),
            Tr("%1 is not a setting file of this wizard; the default values are used.").arg(fileName));
}

void VSmartSetting::AddCommandData(VCommand key, unsigned int value, unsigned int offset) {
    table_.Add(key, value, offset);
}

CommandData* VSmartSetting::FindCommandData(VCommand key) { return table_.Find(key); }

QSize VSmartSetting::GetParentSize() const { return placeholder_->size(); }

void VSmartSetting::Start() {
    current_ = 0;
    pages_[0]->Enter();
    placeholder_->hide();
    layout_->insertWidget(1, pages_[0]->widget());
    pages_[0]->Show(true);
    back_->setEnabled(false);
    next_->setEnabled(true);
}

// The order matters: the old page's Apply or Stop sends its last state before the new page's Enter
// sets up its own, otherwise the old page would overwrite the new test state. current_ already
// names the new page while the old one is being left. An index out of range changes nothing.
void VSmartSetting::ChildrenShow(int from, int to, bool back) {
    if (from >= kPageCount || to >= kPageCount || from < 0 || to < 0)
        return;
    current_ = to;
    pages_[from]->Show(false);
    layout_->removeWidget(pages_[from]->widget());
    if (back)
        pages_[from]->Stop();
    else
        pages_[from]->Apply();
    pages_[to]->Enter();
    placeholder_->hide();
    layout_->insertWidget(1, pages_[to]->widget());
    pages_[to]->Show(true);
}

// Ready is asked before anything changes, so a refused entry leaves the page as it was. The window
// is disabled during the step so that a click cannot start a second one.
void VSmartSetting::Next() {
    if (!pages_[current_]->Ready())
        return;
    send_warned_ = false;
    setEnabled(false);
    const struct {
        int page;
        const char* text;
    } unanswered[] = {{kDataPolarity, "Pelease Select Data Polarity"},
                      {kOEPolarity, "Pelease Select OE Polarity"}};
    // The pages at these two indexes must be VPolarityPage objects, since the cast is unchecked.
    // Choice 0 means no answer yet, and the wizard stays on the page.
    for (const auto& u : unanswered) {
        if (current_ == u.page && static_cast<VPolarityPage*>(pages_[u.page])->Choice() == 0) {
            setEnabled(true);
            Vl::VDialogs::Message(this, QMessageBox::Warning, Tr("Message"), Tr(u.text));
            return;
        }
    }
    // Card kind 9 has no OE polarity step: Next goes from page 1 to 3, and Back from 3 to 1.
    if (current_ == kDataPolarity && card_kind_ == 9)
        ChildrenShow(kDataPolarity, kColour, false);
    else if (current_ < kPoints)
        ChildrenShow(current_, current_ + 1, false);
    // ChildrenShow has already moved current_, so this tests the page just entered: the step from
    // 5 to 6 disables Next.
    if (current_ == kPoints)
        next_->setEnabled(false);
    back_->setEnabled(true);
    setEnabled(true);
}

// Ready is not asked here, so a page can be left backwards with an entry that Next would refuse.
void VSmartSetting::Back() {
    send_warned_ = false;
    setEnabled(false);
    if (current_ == kColour && card_kind_ == 9)
        ChildrenShow(kColour, kDataPolarity, true);
    else if (current_ > kBasic)
        ChildrenShow(current_, current_ - 1, true);
    if (current_ == kBasic)
        back_->setEnabled(false);
    next_->setEnabled(true);
    setEnabled(true);
}

// Only marks the run as finished and passes the name on; the window stays open. The later close
// then skips the question and the revert.
void VSmartSetting::SmartSettingFinish(const QString& filename) {
    finished_ = true;
    qDebug() << "SmartSettingFinish --------------!";
    emit SaveSettingFiled(filename);
}

void VSmartSetting::SendPacketFail() {
    // Shown once the current step is over, and once per step: a card that
    // has gone fails every frame of a page.
    if (quiet_ || send_warned_)
        return;
    send_warned_ = true;
    // The zero timer fires after control returns to the event loop, so the message does not open
    // inside the failing send. With this as its context it is dropped if the wizard is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        Vl::VDialogs::Message(
            this, QMessageBox::Warning, Tr("Warning"),
            Tr("The card did not take the last setting. Check the connection to the card."));
    });
}

void VSmartSetting::SendClosingCommands() {
    link_->SendCommand(31, 0);
    link_->SendCommand(32, 0);
    link_->SendCommand(1, 0);
    link_->SendCommand(2, 1);
    link_->SendCommand(33, 0);
}

void VSmartSetting::closeEvent(QCloseEvent* event) {
    if (finished_) {
        SendClosingCommands();
        QWidget::closeEvent(event);
        return;
    }
    const auto answer = Vl::VDialogs::Message(this, QMessageBox::Question, Tr("Message"), Tr("Quit?"),
                                              QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) {
        event->ignore();
        return;
    }
    // The card goes back to its stored setting file, undoing the trial values.
    SendClosingCommands();
    link_->SendServerCommand(Vl::Wire::kSetRevertHardware);
    // The empty name tells the listener that the run was abandoned without a file.
    emit SaveSettingFiled(QString());
    QWidget::closeEvent(event);
}
