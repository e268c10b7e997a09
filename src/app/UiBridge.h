// The UI bridge: registers the program's item types with the UI engine and publishes the
// "runtime" object whose entries are the facades and the process-wide service objects.
#pragma once

class QQmlEngine;
class QQmlPropertyMap;

// Registers the item types (once per process) and publishes a "runtime" object in the root
// context of `engine`. Start-up calls it once with the main view's engine, before the main
// page; a test may call it for an engine of its own. Returns the published object.
QQmlPropertyMap* registerUiBridge(QQmlEngine* engine);
