/*
 * Appends, clears and looks up the pages of a project; lookup scans the list in order and compares
 * file URLs exactly.
 */
#include "Axure/AxureHelper.h"

TAxurePage& TAxureProject::AddPage(std::unique_ptr<TAxurePage> APage) {
    FPageList.push_back(std::move(APage));
    return *FPageList.back();
}

void TAxureProject::Clear() {
    FPageList.clear();
    FProjectID.clear();
}

TAxurePage* TAxureProject::GetPageByURL(const QString& AURL) const {
    for (const auto& page : FPageList)
        if (page->FileURL() == AURL)
            return page.get();
    return nullptr;
}
