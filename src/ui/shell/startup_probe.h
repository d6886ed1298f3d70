#pragma once
// The one hardware probe of a run, made on the UI thread before the splash.

namespace mirvalto {

void probe_system_resources_once();

}  // namespace mirvalto
