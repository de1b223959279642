#pragma once
// Reading alsa-lib's configuration tree: a definition searched out of it is a
// copy to delete, and most fields read are strings.
#include <alsa/asoundlib.h>

#include <string>

namespace tonolad::platform {

// A node that the caller owns (snd_config_search_definition's result).
class OwnedConfig {
public:
    OwnedConfig() = default;
    ~OwnedConfig()
    {
        if (conf_ != nullptr)
            snd_config_delete(conf_);
    }
    OwnedConfig(const OwnedConfig&) = delete;
    OwnedConfig& operator=(const OwnedConfig&) = delete;
    snd_config_t** Out() { return &conf_; }
    snd_config_t* Get() const { return conf_; }

private:
    snd_config_t* conf_ = nullptr;
};

// The string at `key` under `conf` ("a.b" for a path); empty when it is
// missing or not a string.
inline std::string ConfigString(snd_config_t* conf, const char* key)
{
    snd_config_t* node = nullptr;
    const char* value = nullptr;
    if (snd_config_search(conf, key, &node) < 0 || snd_config_get_string(node, &value) < 0 || value == nullptr)
        return {};
    return value;
}

} // namespace tonolad::platform
