/*
 * Holds the fixed table of built-in languages and maps each locale to the keys of its built-in
 * languages.
 */
#include "Language/LanguageTypes.h"

const TLumiLanguageList& BuiltInLanguages() {
    // A function-local static: it is built once on the first call and then shared by reference,
    // and its order is the order every caller sees.
    static const TLumiLanguageList languages{
        {TLumiLangCode::zh_CN, QStringLiteral("zh-CN"), QString::fromUtf8("\u7b80\u4f53\u4e2d\u6587")},
        {TLumiLangCode::zh_TW, QStringLiteral("zh-TW"), QString::fromUtf8("\u7e41\u9ad4\u4e2d\u6587")},
        {TLumiLangCode::en_US, QStringLiteral("en-US"), QStringLiteral("English")},
        {TLumiLangCode::ja_JP, QStringLiteral("ja-JP"), QString::fromUtf8("\u65e5\u672c\u8a9e")},
    };
    return languages;
}

QStringList LanguageKeysOfLocale(TLumiLanguageLocale locale) {
    switch (locale) {
    case mslEnglish:
        return {QStringLiteral("en-US")};
    case mslChinese:
        return {QStringLiteral("zh-CN"), QStringLiteral("zh-TW")};
    case mslJapanese:
        return {QStringLiteral("ja-JP")};
    }
    // Reached only for a locale value outside the three enumerators, which gets an empty list.
    return {};
}
