// The upload cache's files are outside input: the page list "info.xml"
// inside a cached archive and "prototype.xml" in the application folder may
// hold anything after a crash, a full disk or a hand edit. Any bytes must
// read without crashing, raising at most the library's own error (the page
// list) or giving an empty list (prototype.xml); what is read, written and
// read again gives the same records.
//
// The first input byte chooses the file: even, the page list; odd,
// prototype.xml, written to the private application folder and read with
// LoadConfig as the program does.
#include "AppFolders/AppFolders.h"
#include "Axure/AxureCache.h"
#include "Korvel/Error.h"
#include "FuzzSupport.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

bool SameProject(const TAxureProject& a, const TAxureProject& b) {
    if (a.ProjectID() != b.ProjectID() || a.PageList().size() != b.PageList().size())
        return false;
    for (size_t i = 0; i < a.PageList().size(); ++i) {
        const TAxurePage& x = *a.PageList()[i];
        const TAxurePage& y = *b.PageList()[i];
        if (x.Name() != y.Name() || x.FileURL() != y.FileURL() || x.DataMD5() != y.DataMD5())
            return false;
    }
    return true;
}

void PageList(const QByteArray& bytes) {
    TAxureProject first;
    try {
        ReadXMLInfo(bytes, first);
    } catch (const Korvel::EKorvelError&) {
        return;
    } catch (...) {
        std::abort();
    }
    try {
        TAxureProject second;
        ReadXMLInfo(SaveToStream(first), second);
        if (!SameProject(first, second))
            std::abort();
    } catch (...) {
        std::abort();
    }
}

bool SameList(std::vector<TAxurePrototype>& a, std::vector<TAxurePrototype>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].PrototypeID() != b[i].PrototypeID() || a[i].BaseHash() != b[i].BaseHash())
            return false;
    return true;
}

void PrototypeFile(const QByteArray& bytes) {
    FuzzSupport::WriteFile(GetPrototypeFilePath(), bytes);
    try {
        TAxureCacheConfig first;
        first.LoadConfig();
        first.SaveConfig();
        TAxureCacheConfig second;
        second.LoadConfig();
        if (!SameList(first.PrototypeList(), second.PrototypeList()))
            std::abort();
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = FuzzSupport::PreparePrivateFolders("cache-xml");
    (void)prepared;
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1)
        PrototypeFile(bytes);
    else
        PageList(bytes);
    return 0;
}
