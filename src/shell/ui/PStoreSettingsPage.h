#pragma once

// The settings dialog's "Parameter-Store" page: the folder the
// Parameter-Store runs write to, typed or chosen with the desktop's folder
// dialog. Its edit is named after the option's control (edPStoreFolder),
// so the dialog binds it by key.

class QWidget;

QWidget* MakePStoreSettingsPage(QWidget* parent);
