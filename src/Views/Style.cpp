#include "Views/Style.h"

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

QFont WindowFont() {
    // Windows' families first, then what the Linux install script provides;
    // the CJK families cover the texts that only exist in Chinese. The first
    // family that is installed leads: style sheet rules keep only that one.
    const QStringList candidates{QStringLiteral("Segoe UI"), QStringLiteral("Open Sans"),
                                 QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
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
