/*
 * Keeps the current interface language and looks texts up in its catalogue. SetLanguage() picks an
 * entry of Languages() by id, loads its file into the one translator, then emits
 * LanguageChanged(), so receivers already get the new texts from translate().
 */
#include "vtranslation.h"

#include <QTranslator>

#include "vappconfig.h"

namespace Vl {

// Starts as English, the last entry, with no catalogue loaded; reordering Languages() changes this
// default.
VTranslation::VTranslation() : translator_(new QTranslator(this)) { current_ = Languages().last(); }

VTranslation::~VTranslation() {}

VTranslation* VTranslation::instance() {
    static VTranslation* translation = new VTranslation;
    return translation;
}

QList<VLang> VTranslation::Languages() {
    return {
        {QString::fromUtf8("简体中文"), QStringLiteral("zh_CN"), QStringLiteral("2052"),
         QStringLiteral("vl_zh_CN")},
        {QString::fromUtf8("繁體中文"), QStringLiteral("zh_TW"), QStringLiteral("1028"),
         QStringLiteral("vl_zh_TW")},
        {QStringLiteral("English"), QStringLiteral("en_US"), QStringLiteral("1033"),
         QStringLiteral("vl_en_US")},
    };
}

VLang VTranslation::SelectLanguages() const { return current_; }

// An unknown id returns false and leaves the language, the catalogue and the listeners untouched.
bool VTranslation::SetLanguage(const QString& id) {
    for (const VLang& lang : Languages()) {
        if (lang.id != id)
            continue;
        current_ = lang;
        // A missing catalogue leaves the texts as written.
        if (!translator_->load(lang.catalogue, VAppConfig::AppDir() + QStringLiteral("translations")))
            translator_->load(QString());
        emit LanguageChanged();
        return true;
    }
    return false;
}

QString VTranslation::translate(const char* context, const char* text) const {
    const QString translated = translator_->translate(context, text);
    // The translator returns an empty string for a text it does not know, so the source text
    // stands in.
    return translated.isEmpty() ? QString::fromUtf8(text) : translated;
}

QString VTranslation::translate(const char* context, const QString& text) const {
    const QByteArray utf8 = text.toUtf8();
    const QString translated = translator_->translate(context, utf8.constData());
    return translated.isEmpty() ? text : translated;
}

}  // namespace Vl
