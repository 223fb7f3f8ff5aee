// File: plugin_log.h
//
// The one level at which the plugin classes write their failure lines.
#ifndef COMMONDEF_PLUGIN_PLUGIN_LOG_H
#define COMMONDEF_PLUGIN_PLUGIN_LOG_H

namespace CommonDef::internal {

constexpr int kPluginLogLevel = 300;

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLUGIN_PLUGIN_LOG_H
