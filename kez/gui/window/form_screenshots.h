// Documentation screenshots of the forms: each structure form after one analysis, the coupler
// form, and the new-metal and substrate-name dialogs, as PNG files.
#pragma once

#include <QString>

namespace kez {

class CKezApp;

// Opens each structure in the started application, runs one analysis with sample values and
// saves kez85-<structure>.png, kez85-metal-dialog.png, kez85-substrate-name.png and
// kez85-lange-coupler.png (the coupler form after a synthesis and an analysis) into dir.
// False when an image could not be written.
bool RenderFormScreenshots(CKezApp &app, const QString &dir);

} // namespace kez
