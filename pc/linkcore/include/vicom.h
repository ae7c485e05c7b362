// Sends one generated program folder to one card and reports its progress
// and one result code:
//   0 resource failure, 1 local socket failure, 2 card unreachable,
//   3 card occupied, 5 file list failure, 6 receive failure,
//   7 send failure or incomplete transfer, 9 relay failure, 10 success,
//   11 stopped, 12 card not ready (4 and 8 are never reported).
#pragma once

#include "linkcore_global.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class VSessionManager;
class VProtocolSession;
class ForwardingSender;

enum VComCommand {
    VComCommandNone = 0,
};

class LINKCORE_EXPORT VICom : public QObject {
    Q_OBJECT
public:
    explicit VICom(unsigned port = 8870);
    ~VICom() override;

    void set_id(const QString& id) { id_ = id; }
    const QString& id() const { return id_; }
    unsigned port() const { return port_; }
    // 1 direct, 2 relay: the path the last SendFile took.
    int path() const { return path_; }

    // Starts one send and returns at once; the outcome comes through
    // OnSendStatus, exactly once per send.
    void SendFile(const QString& localPath, const QString& remotePath);
    void Stop();
    // Forgets the send; call it after OnSendStatus, before the next SendFile.
    void Reset();
    void SendCommand(const VComCommand& command, QByteArray data);

    // The text the user sees for a send result code; null for a code outside 0..12.
    static const char* ResultText(int code);
    // A send's result as every road words it, on one line: the result's own
    // text (ResultText, translated where shown; or a refusal's text), then
    // why it failed where more is known. Scripts and peers read the text.
    static QString ResultLine(const QString& text, const QString& cause);
    // Why the last send failed, in the user's words, where its result code
    // leaves it open: the send's own word (Fault), the card's silence, or
    // what its last progress text tells (kCardNotFound, kConnectionRefused);
    // empty where nothing more is known. Read it as OnSendStatus comes.
    QString Cause() const;
    // The transfer threads of every send, stopped and forgotten ones too,
    // until each has ended and its object has gone (through the event loop
    // of the thread that sent): a stopped send reports at once, its thread
    // ends after.
    static int TransferThreads();
    // Waits, handling events, until no transfer thread is left or `ms` have
    // passed; true when none is left. For a process that ends: a thread left
    // running would read statics as exit frees them.
    static bool WaitTransfersEnded(int ms);
    // Stops the send of every VICom, those whose owner forgot them too.
    static void StopAll();
    // Last progress texts of a failed send whose code is ambiguous: the id
    // is missing from the table, or the card's address refuses us (no
    // control server running there).
    static constexpr const char* kCardNotFound = "card not found.";
    static constexpr const char* kConnectionRefused = "connection refused.";

public slots:
    void SendResult(int code);
    void Process(int value);
    void DisPlay(QString msg);

signals:
    void SetProcess(VICom* com, int percent);
    void OnSendStatus(VICom* com, int code);
    void SetDisplay(VICom* com, QString msg);
    // The card said nothing for ms and the send was given up; comes before
    // the send's result.
    void Silent(VICom* com, int ms);
    // Why the send failed, in the user's words, where its result code leaves
    // it open (a file this PC cannot read, the relay link); comes before the
    // send's result.
    void Fault(VICom* com, QString cause);
    void SendComplete(VICom* com);

    void SetDisplay(QString msg);
    void SetProcess(int percent);

private:
    unsigned port_;
    QString id_;
    VSessionManager* manager_ = nullptr;
    ForwardingSender* relay_ = nullptr;
    int path_ = 1;
    // What the last send said before its result.
    QString last_info_;
    int silent_ms_ = 0;
    QString fault_;
};
