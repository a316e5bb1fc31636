// Settings the core holds as fixed values: compiled-in defaults that an
// environment variable may override. They are read once, at first use, and
// stay valid for the life of the process.
#pragma once

enum class CoreSetting {
    ServiceDomain,      // PELLIO_SERVICE_DOMAIN: target of every request, digest realm
    PlaceholderAddress, // PELLIO_LOCAL_ADDRESS: local address before the first connection
};

const char* core_setting(CoreSetting setting);
