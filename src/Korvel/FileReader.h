#pragma once

#include <QHash>
#include <QString>
#include <QStringConverter>
#include <memory>
#include <vector>

class QIODevice;

namespace Korvel {

// Flat "name=value" text files. Loading merges into what is there; names
// keep the order in which they were first set; saving writes CR LF lines.
class TProperties {
public:
    struct TPropertyItem {
        QString Name;
        QString Value;
    };

    TProperties() = default;
    TProperties(const TProperties&) = delete;
    TProperties& operator=(const TProperties&) = delete;

    int GetCount() const { return int(FList.size()); }
    void Clear();
    QString GetProperty(const QString& AName, const QString& ADefaultValue = QString()) const;
    void SetProperty(const QString& Key, const QString& AValue);
    void RemoveProperty(const QString& Key);
    const TPropertyItem& Item(int index) const { return *FList.at(size_t(index)); }

    // Raise EKorvelError with the file system's message when the file cannot
    // be read or written. Saving replaces the file in one step, so a failed
    // save leaves the previous file as it was.
    void LoadFromFile(const QString& AFilename);
    void SaveToFile(const QString& AFilename) const;
    void LoadFromStream(QIODevice& AStream);
    void SaveToStream(QIODevice& AStream) const;

    // Encoding of text without a byte-order mark, and of saved files.
    void SetDefaultEncoding(QStringConverter::Encoding Value) { FDefaultEncoding = Value; }
    QStringConverter::Encoding DefaultEncoding() const { return FDefaultEncoding; }

    // The properties text of the items (name=value lines ending in CR LF).
    QString Text() const;
    void LoadFromText(const QString& text);

private:
    QHash<QString, TPropertyItem*> FHashMap; // does not own
    std::vector<std::unique_ptr<TPropertyItem>> FList;
    QStringConverter::Encoding FDefaultEncoding = QStringConverter::Utf8;
};

} // namespace Korvel
