// Files of a preview are outside input: any text must scan without crashing,
// and the links found keep the rules that hold for every text.
#include "Axure/Axure.h"
#include "Axure/Fingerprint.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const Files[] = {"/data/document.js", "/files/p/data.js",   "/resources/css/x.css",
                                        "/a/b/p.html",       "/resources/init.js", "/other.txt"};
    const QString root = QStringLiteral("http://127.0.0.1:32767");
    const QString address = root + QString::fromLatin1(Files[data[0] % (sizeof Files / sizeof *Files)]);
    const QString content = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    TAxureResolver resolver;
    resolver.SetRootAddress(root);
    TTaskList tasks;
    resolver.Resolve(address, content, &tasks);
    for (const TTaskPtr& task : tasks) {
        // Values naming another server are never followed: the only scheme
        // in a link is the one of the address it was made from.
        if (task->URL().count(QStringLiteral("http://")) + task->URL().count(QStringLiteral("https://")) > 1)
            std::abort();
        if (!task->ParentSource() || task->ParentSource()->URL() != address || task->Status() != tsNone)
            std::abort();
        TAxureResolver::EntryName(root, task->URL());
    }
    if (tasks.size() > size_t(content.size()))
        std::abort();

    for (const QString& pageFile : PageFilesOf(content))
        if (!pageFile.contains(QStringLiteral(".html")))
            std::abort();
    if (RemoveDateExpression(content).size() > content.size())
        std::abort();
    return 0;
}
