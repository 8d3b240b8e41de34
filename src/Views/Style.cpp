#include "Views/Style.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QWidget>

// The views' pictures and style sheet live in a static library: their
// resources are registered by hand, once.
static void InitViewResources() {
    Q_INIT_RESOURCE(style);
    Q_INIT_RESOURCE(icons);
}

namespace Style {

void LoadResources() {
    static const bool loaded = [] {
        InitViewResources();
        return true;
    }();
    (void)loaded;
}

QString StyleSheet() {
    LoadResources();
    QFile file(QStringLiteral(":/style/pagora.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A Windows install carries the window's fonts in a folder beside the
// program, so that the window looks as it does on Linux, where the package
// depends on the same fonts.
void LoadBundledFonts() {
    static const bool loaded = [] {
        const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
        const QStringList files = folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.ttc")}, QDir::Files);
        for (const QString& file : files)
            QFontDatabase::addApplicationFont(folder.filePath(file));
        return true;
    }();
    (void)loaded;
}

QFont WindowFont() {
    // The bundled or installed families first, then Windows' own; the CJK
    // families cover the texts that only exist in Chinese. The first family
    // that is there leads: style sheet rules keep only that one.
    LoadBundledFonts();
    const QStringList candidates{QStringLiteral("Open Sans"), QStringLiteral("Segoe UI"),
                                 QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Microsoft YaHei"),
                                 QStringLiteral("DejaVu Sans")};
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const QString& family : candidates)
        if (installed.contains(family))
            families.append(family);
    QFont font;
    if (!families.isEmpty()) {
        font.setFamily(families.first());
        font.setFamilies(families);
    }
    font.setPixelSize(13);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void SetStyleName(QWidget* widget, const char* name) {
    widget->setProperty("styleName", QString::fromLatin1(name));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QLabel* AddPrompt(QWidget* edit, const char* name, int indent) {
    auto* prompt = new QLabel(edit);
    prompt->setObjectName(QString::fromLatin1(name));
    prompt->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetStyleName(prompt, "promptlabel");
    auto* layout = new QHBoxLayout(edit);
    layout->setContentsMargins(indent, 0, indent, 0);
    layout->addWidget(prompt);
    return prompt;
}

} // namespace Style
