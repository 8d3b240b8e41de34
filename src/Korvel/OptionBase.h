#pragma once
// A JSON document kept in a file: the base of the option stores.

#include <QByteArray>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

namespace Korvel {

// One JSON object in memory, read from and written to the file
// GetFileName(). A derived class supplies the file name and the default
// document; this class writes plain, indented JSON text in UTF-8.
//
// Opening: C++ cannot reach a derived class's overrides from a base
// constructor, so the constructors here do not open the file. Make a store
// with
//     auto store = TAppOptionBase::Create<TMyStore>(constructor arguments);
// which constructs it and then calls Open(). A class that nobody derives
// from (mark it final) may instead call Open() as the last statement of its
// own constructor. Do one or the other, not both.
//
// Data() is always a JSON object: a document that is not an object counts as
// unreadable. Not thread-safe: use a store on one thread.
class TAppOptionBase {
public:
    using TJson = nlohmann::ordered_json;

    virtual ~TAppOptionBase() = default;
    TAppOptionBase(const TAppOptionBase&) = delete;
    TAppOptionBase& operator=(const TAppOptionBase&) = delete;

    template <class T, class... TArgs> static std::unique_ptr<T> Create(TArgs&&... args) {
        static_assert(std::is_base_of_v<TAppOptionBase, T>, "Create makes option stores only");
        auto store = std::make_unique<T>(std::forward<TArgs>(args)...);
        store->Open();
        return store;
    }

    const TJson& Data() const { return FData; }
    TJson& Data() { return FData; }

    // Replaces the document with the default one and saves it: empties the
    // document, creates the file's folder with its missing parents, parses
    // GetDefaultJSON(), then Save(). An error in one step is swallowed and
    // the next step still runs, so the document is the default one even when
    // the folder cannot be made (the save then fails). An unparsable default
    // leaves the document empty.
    virtual void Reset();
    // Full path of the file.
    virtual QString GetFileName() const = 0;
    // JSON text of a fresh document (an object).
    virtual QString GetDefaultJSON() const = 0;
    // Reads the file into the document. A missing, unreadable or unparsable
    // file (or one that does not hold an object) is replaced by Reset().
    // Reads UTF-8, with or without a byte-order mark (UTF-16 and UTF-32
    // with their marks are accepted too). Never throws.
    virtual void Open();
    // Writes the document as indented JSON text in UTF-8. The file is
    // replaced in one step; on failure the previous file stays as it was and
    // the error is swallowed. Never throws.
    virtual void Save();

    // Removes every key of the document, one after the other.
    void Clear();

protected:
    TAppOptionBase();

    // The document as indented UTF-8 JSON text. Invalid UTF-8 in strings is
    // written as U+FFFD instead of failing.
    static QByteArray RenderDocument(const TJson& document);
    // Parses file content (see Open for the encodings) into `document`,
    // which is changed only on success. False for text that is not JSON, not
    // an object, or nested deeper than MaxNestingDepth.
    static bool ParseDocument(const QByteArray& content, TJson& document);

    static constexpr int MaxNestingDepth = 256;

    TJson FData;
};

} // namespace Korvel
