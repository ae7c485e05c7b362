// Shared by the editor tests: a private application folder, answered
// dialogs and text areas made by the plug-in.
#pragma once

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>

#include "vappconfig.h"
#include "vdialogs.h"
#include "vnode.h"
#include "textedit.h"
#include "vnodesubtitle.h"

// Answers every dialog at once from a queue (cancel when it is empty) and
// keeps what was asked.
class DialogRecorder {
public:
    DialogRecorder() {
        old_ = Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& r) {
            requests << r;
            return answers.isEmpty() ? Vl::VDialogs::Answer{} : answers.takeFirst();
        });
    }
    ~DialogRecorder() { Vl::VDialogs::SetHandler(old_); }
    void AnswerPath(const QString& path) {
        Vl::VDialogs::Answer a;
        a.path = path;
        answers << a;
    }
    void AnswerColor(const QColor& color) {
        Vl::VDialogs::Answer a;
        a.color = color;
        answers << a;
    }
    QStringList Messages() const {
        QStringList texts;
        for (const auto& r : requests)
            if (r.kind == Vl::VDialogs::Request::kMessage)
                texts << r.text;
        return texts;
    }

    QList<Vl::VDialogs::Request> requests;
    QList<Vl::VDialogs::Answer> answers;

private:
    Vl::VDialogs::Handler old_;
};

// Points the application folder at a fresh temporary folder; call before
// anything touches Vl::VAppConfig.
inline bool UsePrivateAppDir(QTemporaryDir& dir) {
    if (!dir.isValid())
        return false;
    qputenv("VL_APP_DIR", dir.path().toLocal8Bit());
    return true;
}

inline std::unique_ptr<Vl::VNode> NewTextArea() {
    Vl::VNodeSubtitle::VNodeSubtitle plugin;
    return std::unique_ptr<Vl::VNode>(plugin.Create());
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Binds the editor to node and waits until its document is in: it is read
// beside the window.
inline bool Bound(Vl::VNodeSubtitle::TextEdit& edit, Vl::VNode* node) {
    edit.SetNode(node);
    return QTest::qWaitFor([&edit] { return !edit.loading(); }, 30000);
}
