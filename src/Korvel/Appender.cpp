/*
 * Keeps a logger's appenders in an ordered vector of shared pointers. Add and SetAppender refuse
 * null, which lets the name search in Find call GetName on every element without a check. Delete
 * and FindByName share that case-insensitive search and act on the first match only. Index access
 * checks its range through CheckPrecondition before it touches the vector.
 */
#include "Korvel/Appender.h"

#include "Korvel/Error.h"

#include <algorithm>

namespace Korvel {

void TAppendersCollection::Add(std::shared_ptr<IAppender> appender) {
    CheckPrecondition(appender != nullptr, "TAppendersCollection.Add: the appender must not be null");
    // Duplicates are judged by object identity, not by name. Two distinct appenders with the same
    // name are both kept, and Delete and FindByName then reach only the first of them.
    if (std::find(FItems.begin(), FItems.end(), appender) == FItems.end())
        FItems.push_back(std::move(appender));
}

void TAppendersCollection::Delete(const QString& name) {
    const auto it = Find(name);
    if (it != FItems.end())
        FItems.erase(it);
}

std::shared_ptr<IAppender> TAppendersCollection::FindByName(const QString& name) const {
    const auto it = Find(name);
    return it == FItems.end() ? nullptr : *it;
}

const std::shared_ptr<IAppender>& TAppendersCollection::GetAppender(int index) const {
    CheckPrecondition(index >= 0 && index < Count(), "TAppendersCollection.GetAppender: index out of range");
    return FItems[static_cast<std::size_t>(index)];
}

void TAppendersCollection::SetAppender(int index, std::shared_ptr<IAppender> appender) {
    CheckPrecondition(index >= 0 && index < Count(), "TAppendersCollection.SetAppender: index out of range");
    CheckPrecondition(appender != nullptr, "TAppendersCollection.SetAppender: the appender must not be null");
    FItems[static_cast<std::size_t>(index)] = std::move(appender);
}

void TAppendersCollection::Clear() {
    // Swap first so that appender destructors run on a list that is already empty.
    std::vector<std::shared_ptr<IAppender>> items;
    items.swap(FItems);
}

std::vector<std::shared_ptr<IAppender>>::const_iterator TAppendersCollection::Find(const QString& name) const {
    return std::find_if(FItems.begin(), FItems.end(), [&name](const std::shared_ptr<IAppender>& appender) {
        return appender->GetName().compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace Korvel
