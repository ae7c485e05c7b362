// The wizard's question pages. Each puts the card into the test states it
// needs, lets the user say what the screen shows, sends the answer and
// records it in the wizard's table.
#pragma once

#include <QString>
#include <QWidget>

#include "cardsetup_global.h"
#include "vcheckedspinbox.h"
#include "vcommandtable.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QTimer;

// The automatic switching of the test states: the timer runs while the
// "Auto Switch" box is checked, and starts a full period after each state
// the page sends.
class VAutoSwitch {
public:
    static constexpr int kPeriodMs = 3000;
    void Init(QWidget* page);
    QTimer* timer() const { return timer_; }
    QCheckBox* box() const { return box_; }
    // Starts the timer afresh when the box is checked.
    void Restart();
    // Follows the box: restarted when checked, stopped when not.
    void Follow();
    // Sends a state with the period starting after it.
    void Around(const std::function<void()>& send);

private:
    QTimer* timer_ = nullptr;
    QCheckBox* box_ = nullptr;
};

// What the wizard does with every page.
class CARDSETUP_EXPORT Setting {
public:
    virtual ~Setting() = default;
    // The page becomes current: test state, timer, window title.
    virtual void Enter() = 0;
    // Asked before Next: false when the page refused what was typed, and
    // the wizard stays on it.
    virtual bool Ready() { return true; }
    // Left with Next: the answer is sent and recorded.
    virtual void Apply() = 0;
    // Left with Back: the live state the previous page expects.
    virtual void Stop() {}
    void Show(bool visible);
    QWidget* widget() const { return widget_; }
    QString title() const { return title_; }

protected:
    static bool Send(quint32 key, quint32 value);
    static CommandData* Find(quint32 key);
    static void Record(quint32 key, quint32 value);
    static void AddEntry(quint32 key, quint32 value, quint32 offset);
    void ShowTitle() const;
    // Names the page after its context, sets its title and form size.
    void InitPage(QWidget* page, const char* context, const char* title, int width, int height);

    QWidget* widget_ = nullptr;
    QString title_;
};

class CARDSETUP_EXPORT VBasicSetting : public QWidget, public Setting {
    Q_OBJECT
public:
    explicit VBasicSetting(QWidget* parent = nullptr);
    void Enter() override;
    bool Ready() override { return width_->Check(); }
    void Apply() override;

private:
    QRadioButton* full_color_ = nullptr;
    Vl::VCheckedSpinBox* width_ = nullptr;
    quint32 type_ = 0;
    quint32 geometry_ = 0;
};

// The two polarity pages: states A and B alternate every three seconds
// until the user says which one looks right.
class CARDSETUP_EXPORT VPolarityPage : public QWidget, public Setting {
    Q_OBJECT
public:
    static constexpr int kSwitchMs = VAutoSwitch::kPeriodMs;
    void Stop() override;
    QTimer* timer() const { return switch_.timer(); }
    // The index of the user's answer; 0 while it is "Please Select".
    int Choice() const;

public slots:
    void TimeOut();
    void SendCommand();
    void AutoRun();

protected:
    VPolarityPage(const char* context, const char* title, const QStringList& answers, QWidget* parent);
    virtual void SendTestState(bool stateA) = 0;

    const char* context_;
    VAutoSwitch switch_;
    QRadioButton* a_ = nullptr;
    QRadioButton* b_ = nullptr;
    QComboBox* answer_ = nullptr;
};

class CARDSETUP_EXPORT VDataPolarity : public VPolarityPage {
    Q_OBJECT
public:
    explicit VDataPolarity(QWidget* parent = nullptr);
    void Enter() override;
    void Apply() override;

protected:
    void SendTestState(bool stateA) override;
};

class CARDSETUP_EXPORT VOEPolarity : public VPolarityPage {
    Q_OBJECT
public:
    explicit VOEPolarity(QWidget* parent = nullptr);
    void Enter() override;
    void Apply() override;

protected:
    void SendTestState(bool stateA) override;

private:
    quint32 polarity_ = 0;
};

class CARDSETUP_EXPORT VColorChanel : public QWidget, public Setting {
    Q_OBJECT
public:
    explicit VColorChanel(QWidget* parent = nullptr);
    void Enter() override;
    void Apply() override;
    void Stop() override;
    QTimer* timer() const { return switch_.timer(); }

public slots:
    void TimeOut();
    void SendCommand();
    void AutoRun();
    void OnEnabelVitualPix(bool checked);
    void OnVitrualPixelsTypeChange(int index);

private:
    void FillColors(bool virtualSet);

    VAutoSwitch switch_;
    QCheckBox* virtual_ = nullptr;
    QComboBox* layout_ = nullptr;
    QRadioButton* states_[4] = {};
    QComboBox* colors_[4] = {};
    bool four_states_ = true;
};

class CARDSETUP_EXPORT VLines : public QWidget, public Setting {
    Q_OBJECT
public:
    explicit VLines(QWidget* parent = nullptr);
    void Enter() override;
    bool Ready() override { return lines_->Check(); }
    void Apply() override;
    void Stop() override;

private:
    Vl::VCheckedSpinBox* lines_ = nullptr;
};

class CARDSETUP_EXPORT VScanMode : public QWidget, public Setting {
    Q_OBJECT
public:
    explicit VScanMode(QWidget* parent = nullptr);
    void Enter() override;
    void Apply() override;
    void Stop() override;
    // "1", the divisors of lines from 2 below (lines + 3) / 2, then lines.
    static QStringList Candidates(quint32 lines);

private:
    QComboBox* scan_ = nullptr;
    quint32 lines_ = 0;
};
