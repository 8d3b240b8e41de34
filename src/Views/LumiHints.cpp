#include "Views/LumiHints.h"
// placeholder
void THintManager::Init(int, int, bool, const QColor&, const QColor&, const QColor&) {}
void THintManager::SetHint(QWidget*, const QString&, int, int) {}
void THintManager::CancelHint(QWidget*) {}
void THintManager::ClearHint() {}
static THintManager* Instance = nullptr;
THintManager& HintManager() { if (!Instance) Instance = new THintManager; return *Instance; }
void FreeHintManager() { delete Instance; Instance = nullptr; }
