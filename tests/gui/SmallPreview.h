#pragma once
// A running preview of a small synthetic export, as the window's tests serve it.

#include "preview-server/PreviewServer.h"
#include "support/SyntheticExport.h"
#include "support/TestUtils.h"

#include <memory>

namespace GuiTest {

// Serves the export under that name on the port; null when the server cannot start.
inline std::unique_ptr<PreviewStandIn::TPreviewServer> ServeSmallPreview(int APort,
                                                                         const QString& AName = "Shop preview") {
    const QString root = TestUtils::NewTempDir() + "/" + AName;
    TestUtils::GenerateSyntheticExport(root, {});
    auto preview = std::make_unique<PreviewStandIn::TPreviewServer>(
        PreviewStandIn::TPreviewServer::TOptions{root.toStdString(), AName.toStdString(), uint16_t(APort)});
    return preview->Start() ? std::move(preview) : nullptr;
}

} // namespace GuiTest
