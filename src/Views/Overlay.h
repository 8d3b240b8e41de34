#pragma once
// Layers that lie over a host widget (busy indicator, error overlay, dialogs
// over the whole window): they cover the host, follow its size and stay on
// top of its other children.

#include <QObject>

class QWidget;

// Makes `overlay` a child of `host` that covers it completely and is raised
// above its siblings; the overlay keeps covering the host when it is resized.
// The overlay is shown.
void AttachOverlay(QWidget* overlay, QWidget* host);
