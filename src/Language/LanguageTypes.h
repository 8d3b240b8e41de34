#pragma once

#include <QList>
#include <QString>
#include <QStringList>

enum class TLumiLangCode { zh_CN, zh_TW, en_US, ja_JP };

enum TLumiLanguageLocale { mslEnglish, mslChinese, mslJapanese };

// One language; LangKey ("en-US") is its identity.
struct TLumiLanguageID {
    TLumiLangCode LangCode = TLumiLangCode::en_US;
    QString LangKey;
    QString LangDisplay;

    bool IsEmpty() const { return LangKey.isEmpty(); }
};

using TLumiLanguageList = QList<TLumiLanguageID>;

// The languages built into the program, in their fixed order.
const TLumiLanguageList& BuiltInLanguages();

// The keys of the built-in languages of a locale.
QStringList LanguageKeysOfLocale(TLumiLanguageLocale locale);
