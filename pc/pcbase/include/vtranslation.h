#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "pcbase_global.h"

class QTranslator;

namespace Vl {

// One user-interface language.
struct VLang {
    QString name;       // display name, in the language itself
    QString locale;     // Qt locale name, e.g. "zh_CN"
    QString id;         // Windows language id as decimal text: "2052", "1028", "1033"
    QString catalogue;  // base name of the translation file
};

// Translation of user-visible texts. The catalogue of a language is the
// file "<AppDir>/translations/<catalogue>.qm"; a text without a
// translation comes back as it is.
class VL_PCBASE_EXPORT VTranslation : public QObject {
    Q_OBJECT

public:
    static VTranslation* instance();

    QString translate(const char* context, const char* text) const;
    QString translate(const char* context, const QString& text) const;

    // The current language (English, "1033", until another is chosen).
    VLang SelectLanguages() const;
    // The languages offered.
    static QList<VLang> Languages();
    // Switches to the language with Windows id `id` and emits
    // LanguageChanged; false for an unknown id.
    bool SetLanguage(const QString& id);

signals:
    void LanguageChanged();

private:
    VTranslation();
    ~VTranslation() override;

    VLang current_;
    QTranslator* translator_;
};

}  // namespace Vl
