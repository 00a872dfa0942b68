// The system's configuration and its interface texts.
#pragma once

#include <string>

inline constexpr const char* KOVA_CONF = "/etc/kovainfo.conf";
inline constexpr const char* KOVA_CONF_DEFAULTS = "/etc.defaults/kovainfo.conf";
/// What a cloud provider sets for its edition.
inline constexpr const char* KOVA_CLOUD_CONF = "/usr/kova/etc/veycld_custom.conf";

class KovaConf {
public:
    /// The key's value in KOVA_CONF, else in KOVA_CONF_DEFAULTS, else `fallback`.
    std::string Def(const char* key, const char* fallback) const;
};

class StringBundle {
public:
    /// A bundle over the named sections of the interface texts; with none named, over all of them.
    explicit StringBundle(const char* first = nullptr, const char* second = nullptr,
                          const char* third = nullptr, const char* fourth = nullptr,
                          const char* fifth = nullptr, const char* sixth = nullptr);

    /// The key's text, or `fallback` when the bundle's sections have none.
    std::string Text(const char* key, const char* fallback) const;

private:
    const char* sections_[6];
};

/// A number of the storage manager's own settings, or `fallback`.
double KOVAStorageUIConfKeyValueDoubleGet(const char* key, double fallback);
