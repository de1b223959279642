#include "pcm_hints.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "alsa_config.h"

namespace tonolad::platform {
namespace {

// A direction that a hint leaves out (device_input without device_output,
// or the other way round): a device number no card has.
constexpr long kLeftOut = 9999;

// A card being listed.
struct Card {
    snd_ctl_t* ctl = nullptr;
    std::string id;   // what CARD= takes
    std::string name; // what its descriptions begin with
};

// One part of a hint in ALSA's form "NAME...|DESC...|IOID...".
std::optional<std::string> Part(const std::string& hint, const char* id)
{
    for (size_t at = 0; at < hint.size();) {
        const size_t bar = hint.find('|', at);
        const size_t end = bar == std::string::npos ? hint.size() : bar;
        if (hint.compare(at, 4, id) == 0)
            return hint.substr(at + 4, end - at - 4);
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
    return std::nullopt;
}

PcmHint FromText(const std::string& name, const std::optional<std::string>& description)
{
    const std::string text = "NAME" + name + (description ? "|DESC" + *description : "");
    return PcmHint{Part(text, "NAME"), Part(text, "DESC"), Part(text, "IOID")};
}

bool IsCompound(snd_config_t* conf)
{
    return snd_config_get_type(conf) == SND_CONFIG_TYPE_COMPOUND;
}

// A boolean field; missing or unreadable is nullopt.
std::optional<bool> BoolField(snd_config_t* conf, const char* key)
{
    snd_config_t* node = nullptr;
    if (snd_config_search(conf, key, &node) < 0)
        return std::nullopt;
    return snd_config_get_bool(node) > 0;
}

// An integer field: nullopt when missing; false in `ok` when not an integer.
std::optional<long> IntegerField(snd_config_t* conf, const char* key, bool& ok)
{
    snd_config_t* node = nullptr;
    if (snd_config_search(conf, key, &node) < 0)
        return std::nullopt;
    long value = 0;
    if (snd_config_get_integer(node, &value) < 0) {
        ok = false;
        return std::nullopt;
    }
    return value;
}

// The name of a card's PCM device in one direction; nullopt when it has
// none there. A modem's or digitizer's device is not one to list: `listable`
// turns false.
std::optional<std::string> DeviceName(const Card& card, long device, snd_pcm_stream_t stream, bool& listable)
{
    if (device < 0 || device == kLeftOut)
        return std::nullopt;
    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0)
        return std::nullopt;
    const std::unique_ptr<snd_pcm_info_t, decltype(&snd_pcm_info_free)> owned(info, &snd_pcm_info_free);
    snd_pcm_info_set_device(info, static_cast<unsigned>(device));
    snd_pcm_info_set_subdevice(info, 0);
    snd_pcm_info_set_stream(info, stream);
    if (snd_ctl_pcm_info(card.ctl, info) < 0)
        return std::nullopt;
    const snd_pcm_class_t kind = snd_pcm_info_get_class(info);
    if (kind == SND_PCM_CLASS_MODEM || kind == SND_PCM_CLASS_DIGITIZER) {
        listable = false;
        return std::nullopt;
    }
    const char* name = snd_pcm_info_get_name(info);
    return std::string(name != nullptr ? name : "");
}

// What a card's PCM is called ("HDA Intel PCH, ALC3246 Analog"), with
// "|IOIDInput" or "|IOIDOutput" when it plays or records only; nullopt when
// it is not to be listed: a device that does not exist, or a modem.
std::optional<std::string> CardPcmText(const Card& card, long device, long input, long output)
{
    bool listable = true;
    const std::optional<std::string> records =
        DeviceName(card, input >= 0 ? input : device, SND_PCM_STREAM_CAPTURE, listable);
    if (!listable)
        return std::nullopt;
    const std::optional<std::string> plays =
        DeviceName(card, output >= 0 ? output : device, SND_PCM_STREAM_PLAYBACK, listable);
    if (!listable)
        return std::nullopt;
    if (plays && records)
        return card.name + ", " + *plays + (*plays == *records ? "" : " / " + *records);
    if (plays)
        return card.name + ", " + *plays + "|IOIDOutput";
    if (records)
        return card.name + ", " + *records + "|IOIDInput";
    if (device >= 0 || input >= 0 || output >= 0)
        return std::nullopt;
    return card.name;
}

class HintWalk {
public:
    explicit HintWalk(snd_config_t* top) : top_(top)
    {
        showAll_ = BoolField(top, "defaults.namehint.showall").value_or(false);
    }

    std::vector<PcmHint> Run()
    {
        if (snd_config_search(top_, "pcm", &pcms_) < 0 || !IsCompound(pcms_))
            return {};
        ForEachPcm([&](const char* id) { Try(id, nullptr, -1); });
        for (int index = -1; snd_card_next(&index) >= 0 && index >= 0;)
            AddCard(index);
        snd_config_t* own = nullptr;
        if (snd_config_search(top_, "namehint.pcm", &own) >= 0 && IsCompound(own)) {
            snd_config_iterator_t i, next;
            snd_config_for_each(i, next, own)
            {
                const char* entry = nullptr;
                if (snd_config_get_string(snd_config_iterator_entry(i), &entry) < 0 || entry == nullptr)
                    continue;
                const std::string text = entry;
                const size_t bar = text.find('|');
                if (bar == std::string::npos)
                    hints_.push_back(FromText(text, std::nullopt));
                else
                    hints_.push_back(FromText(text.substr(0, bar), text.substr(bar + 1)));
            }
        }
        return std::move(hints_);
    }

private:
    template <class F>
    void ForEachPcm(F each)
    {
        snd_config_iterator_t i, next;
        snd_config_for_each(i, next, pcms_)
        {
            const char* id = nullptr;
            if (snd_config_get_id(snd_config_iterator_entry(i), &id) >= 0 && id != nullptr)
                each(id);
        }
    }

    // A card's PCMs: each definition once per device the card has
    // ("front:CARD=PCH,DEV=0"), or once for the card ("sysdefault:CARD=PCH")
    // when it takes no device or has none.
    void AddCard(int index)
    {
        Card card;
        char* name = nullptr;
        if (snd_card_get_name(index, &name) >= 0 && name != nullptr) {
            card.name = name;
            std::free(name);
        }
        const std::string ctlName = "hw:" + std::to_string(index);
        if (snd_ctl_open(&card.ctl, ctlName.c_str(), 0) < 0)
            return;
        snd_ctl_card_info_t* info = nullptr;
        if (snd_ctl_card_info_malloc(&info) >= 0) {
            if (snd_ctl_card_info(card.ctl, info) >= 0) {
                const char* id = snd_ctl_card_info_get_id(info);
                card.id = id != nullptr ? id : "";
                ForEachPcm([&](const char* pcm) { AddCardPcm(pcm, card); });
            }
            snd_ctl_card_info_free(info);
        }
        snd_ctl_close(card.ctl);
    }

    void AddCardPcm(const char* pcm, const Card& card)
    {
        int device = -1;
        int err = snd_ctl_pcm_next_device(card.ctl, &device);
        int last = device;
        if (device < 0)
            err = -EINVAL;
        while (err >= 0 && device >= 0) {
            err = snd_ctl_pcm_next_device(card.ctl, &device);
            if (err >= 0 && device > last)
                last = device;
        }
        int tried = 0;
        for (int d = 0; err >= 0 && d <= last; ++d) {
            err = Try(pcm, &card, d);
            if (err >= 0)
                ++tried;
        }
        if (tried > 0 || err == -EXDEV)
            return;
        if (err < 0)
            Try(pcm, &card, -1);
    }

    // One definition, for a card and device or for none: 0 when it was
    // listed or is rightly left out, a negative error when it does not take
    // these arguments or is not to be shown.
    int Try(const std::string& id, const Card* card, long device)
    {
        // Another name for a PCM that is listed under its own.
        snd_config_t* raw = nullptr;
        const char* redirect = nullptr;
        if (snd_config_search(pcms_, id.c_str(), &raw) >= 0 && snd_config_get_string(raw, &redirect) >= 0 &&
            redirect != nullptr &&
            (std::string(redirect).rfind("pcm.", 0) == 0 || std::string(redirect).find('.') == std::string::npos))
            return 0;
        std::string name = id;
        if (card != nullptr)
            name += ":CARD=" + card->id + (device >= 0 ? ",DEV=" + std::to_string(device) : "");
        OwnedConfig definition;
        if (const int err = snd_config_search_definition(top_, "pcm", name.c_str(), definition.Out()); err < 0)
            return err;
        snd_config_t* node = definition.Get();
        if (!IsCompound(node) || snd_config_search(node, "type", nullptr) < 0)
            return -EINVAL;

        std::optional<std::string> description;
        long input = -1, output = -1;
        for (int level = 1; node != nullptr; ++level) {
            bool ok = true;
            if (ConfigString(node, "type") == "hw")
                device = IntegerField(node, "device", ok).value_or(device);
            snd_config_t* hint = nullptr;
            if (snd_config_search(node, "hint", &hint) >= 0) {
                if (!IsCompound(hint))
                    return -EINVAL;
                if (card == nullptr && BoolField(hint, "omit_noargs").value_or(false))
                    return -EINVAL;
                if (level == 1 && !BoolField(hint, "show").value_or(true))
                    return -EINVAL;
                if (!description) {
                    snd_config_t* text = nullptr;
                    const char* value = nullptr;
                    if (snd_config_search(hint, "description", &text) >= 0 &&
                        snd_config_get_string(text, &value) >= 0 && value != nullptr)
                        description = value;
                }
                if (const std::optional<long> both = IntegerField(hint, "device", ok))
                    device = input = output = *both;
                if (const std::optional<long> in = IntegerField(hint, "device_input", ok)) {
                    input = *in;
                    if (output < 0)
                        output = kLeftOut;
                }
                if (const std::optional<long> out = IntegerField(hint, "device_output", ok)) {
                    output = *out;
                    if (input < 0)
                        input = kLeftOut;
                }
            } else if (level == 1 && !showAll_) {
                return -EINVAL;
            }
            if (!ok)
                return -EINVAL;
            // The hints of the PCM it plays on count too, all but its "show".
            snd_config_t* slave = nullptr;
            snd_config_t* below = nullptr;
            node = snd_config_search(node, "slave", &slave) >= 0 && snd_config_search(slave, "pcm", &below) >= 0
                       ? below
                       : nullptr;
        }
        if (name.find(':') == std::string::npos && !ArgumentsHaveDefaults(id))
            return -EINVAL;

        // A card's PCM begins its description with the card's and the
        // device's names; one that names a device it does not have (or, for
        // no card, names a device at all) is left out.
        const std::optional<std::string> text =
            card != nullptr ? CardPcmText(*card, device, input, output) : std::nullopt;
        if (text) {
            const size_t bar = text->find('|');
            std::string joined = text->substr(0, bar);
            if (description)
                joined += "\n" + *description;
            if (bar != std::string::npos)
                joined += text->substr(bar);
            description = joined;
        } else if (device >= 0) {
            return 0;
        }
        hints_.push_back(FromText(name, description));
        return 0;
    }

    // A name given without arguments is listed only when each of its
    // arguments has a default.
    bool ArgumentsHaveDefaults(const std::string& id)
    {
        snd_config_t* node = nullptr;
        if (snd_config_search(pcms_, id.c_str(), &node) < 0)
            return false;
        // Follow an alias ("pcm.front cards.pcm.front") to what it names.
        for (int hops = 0; hops < 16; ++hops) {
            const char* alias = nullptr;
            if (snd_config_get_string(node, &alias) < 0 || alias == nullptr)
                break;
            if (snd_config_search(top_, alias, &node) < 0 && snd_config_search(pcms_, alias, &node) < 0)
                return false;
        }
        snd_config_t* args = nullptr;
        if (snd_config_search(node, "@args", &args) < 0 || !IsCompound(args))
            return true;
        snd_config_iterator_t i, next;
        snd_config_for_each(i, next, args)
        {
            snd_config_t* arg = snd_config_iterator_entry(i);
            const char* argId = nullptr;
            if (snd_config_get_id(arg, &argId) < 0 || argId == nullptr)
                continue;
            if (std::string(argId).find_first_not_of("0123456789") == std::string::npos)
                continue; // the list of the arguments' names
            if (snd_config_search(arg, "default", nullptr) < 0)
                return false;
        }
        return true;
    }

    snd_config_t* top_;
    snd_config_t* pcms_ = nullptr;
    bool showAll_ = false;
    std::vector<PcmHint> hints_;
};

} // namespace

std::vector<PcmHint> PcmHintsOf(snd_config_t* top)
{
    return HintWalk(top).Run();
}

} // namespace tonolad::platform
