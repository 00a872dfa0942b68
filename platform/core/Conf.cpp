// The system's configuration, and what it says the model supports.
#include "kova/conf.h"

#include "core/Gate.h"
#include "core/KeyValue.h"

using namespace platform;

std::string KovaConf::Def(const char* key, const char* fallback) const
{
    KOVA_GATE_SURE(std::string, key, fallback);
    const auto value = ReadKey(KOVA_CONF, OrEmpty(key));
    return value ? *value : ReadKey(KOVA_CONF_DEFAULTS, OrEmpty(key)).value_or(OrEmpty(fallback));
}

int QLIBCINFOSetKeyValue(const char* key, const char* value)
{
    KOVA_GATE(-1, key, value);
    return QLIBCFileSetKeyValue(KOVA_CONF, key, value, nullptr);
}

double KOVAStorageUIConfKeyValueDoubleGet(const char* key, double fallback)
{
    KOVA_GATE_SURE(double, key, fallback);
    return ToNumber<double>(ReadKey(KOVA_CONF, OrEmpty(key)).value_or("")).value_or(fallback);
}

int QLIBCSupportGet(const char* key)
{
    KOVA_GATE_SURE(int, key);
    return Supports(OrEmpty(key));
}

int QLIBCSupportRAID()
{
    KOVA_GATE_SURE(int);
    return Supports("supportraid");
}

int QLIBCSupportRAIDGroup()
{
    KOVA_GATE_SURE(int);
    return Supports("supportraidgroup");
}

int QLIBCSupportSAS()
{
    KOVA_GATE_SURE(int);
    return Supports("supportsas");
}

int QLIBCSupportESata()
{
    KOVA_GATE_SURE(int);
    return Supports("support_esata");
}

int QLIBCSupportDebugDiskBadSectorWarning()
{
    KOVA_GATE_SURE(int);
    return Supports("support_debug_bad_sector_warning");
}

int QLIBCSupportDualhead()
{
    KOVA_GATE_SURE(int);
    return Supports("support_dual_head");
}

int QLIBCSupportRootOnIsolatedDisk()
{
    KOVA_GATE_SURE(int);
    return Supports("support_root_on_isolated_disk");
}
