#include "Views/Style.h"

#include <QFile>
#include <QStyle>
#include <QWidget>

namespace Style {

QString StyleSheet() {
    QFile file(QStringLiteral(":/style/pagora.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QFont WindowFont() {
    QFont font;
    // Windows first, then what the Linux install script provides; the CJK
    // families cover the texts that only exist in Chinese.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Open Sans"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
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

} // namespace Style
