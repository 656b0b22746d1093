#!/usr/bin/env python3
"""Writes the crafted host state chunks of tests/fuzz/corpus, the crafted preset files of
tests/fuzz/preset_corpus and the crafted advertisement replies of tests/fuzz/reply_corpus
(seed corpora of the fuzzers, replayed by the unit tests). Run from anywhere. The found_*
files next to them, and the json_* replies, are inputs that once failed or were slow; they are
kept as they are."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")
PRESET_OUT = os.path.join(HERE, "preset_corpus")
REPLY_OUT = os.path.join(HERE, "reply_corpus")
MAGIC = 0x21324356
DECL = '<?xml version="1.0" encoding="UTF-8"?>'


def chunk(text, length=None):
    body = text.encode("utf-8") if isinstance(text, str) else text
    n = len(body) if length is None else length
    return struct.pack("<II", MAGIC, n & 0xFFFFFFFF) + body + b"\0"


def params(speed="0.0", pitch="0.0", stretch="1.0", spin="0", version=' version="1"'):
    return (f'<ParameterState version="1">'
            f'<SpeedTree{version} speedSemitone="{speed}"/>'
            f'<PitchTree{version} pitchSemitone="{pitch}"/>'
            f'<StretchTree{version} stretchFactor="{stretch}"/>'
            f'<SpindownTree{version} isSpinningDown="{spin}"/>'
            f'</ParameterState>')


def internal(use="0", rtype="1", gain="0", lim="0", key="0", tempo="120.0", dirty="0", name="Default Preset",
             mode="1", rev="0", chop="5", smooth="6.0", engine="1", version=' version="1"'):
    return (f'<InternalState version="1">'
            f'<ReverbTree{version} UseReverb="{use}" ReverbType="{rtype}"/>'
            f'<ProcessingEffectsTree{version} disableGainReduction="{gain}" disableLimiter="{lim}"/>'
            f'<KeyTree{version} originalKey="{key}"/>'
            f'<OriginalTempoTree{version} originalTempo="{tempo}"/>'
            f'<PresetTree{version} isPresetDirty="{dirty}" presetName="{name}"/>'
            f'<PlaybackModeTree{version} playbackMode="{mode}"/>'
            f'<ReverseTree{version} isReversed="{rev}"/>'
            f'<ChopTree{version} chopLengthId="{chop}" chopSmoothMs="{smooth}"/>'
            f'<SpindownEngineTree{version} spindownEngine="{engine}"/>'
            f'</InternalState>')


def state(p=None, i=None, root="PLUGINSTATE"):
    return f'{DECL}<{root} version="1">{params() if p is None else p}{internal() if i is None else i}</{root}>'


def main():
    cases = {}
    default = state()
    cases["default"] = chunk(default)
    cases["edited"] = chunk(state(params("-7.5", "3.25", "0.75", "1"),
                                  internal("1", "2", "1", "1", "7", "96.0", "1", "Mine &amp; &lt;yours&gt;", "4", "1", "8", "40.0", "0")))
    cases["non_finite"] = chunk(state(params("nan", "inf", "-inf", "nan"),
                                      internal(tempo="nan", smooth="inf", key="nan", chop="inf")))
    cases["huge_numbers"] = chunk(state(params("-1e308", "1e39", "1e-400", "99999999999"),
                                        internal(tempo="-1e39", smooth="1e300", key="-2147483648", chop="99999999999999999999",
                                                 mode="2147483648", engine="-1", rtype="1e30")))
    cases["wrong_types"] = chunk(state(params("abc", "", " 2", "true"),
                                       internal(use="yes", rtype="two", gain="true", lim="-1", key="0x10", tempo="1,5",
                                                dirty="maybe", mode="", smooth=" 7 ms")))
    cases["no_versions"] = chunk(state(params(version=""), internal(version="")))
    cases["parameters_only"] = chunk(f'{DECL}<PLUGINSTATE version="1">{params("-3.0")}</PLUGINSTATE>')
    cases["internal_only"] = chunk(f'{DECL}<PLUGINSTATE version="1">{internal(key="5")}</PLUGINSTATE>')
    cases["other_root"] = chunk(state(root="OTHERSTATE"))
    cases["swapped_halves"] = chunk(f'{DECL}<PLUGINSTATE version="1">'
                                    + internal().replace("InternalState", "ParameterState") + params().replace("ParameterState", "InternalState")
                                    + '</PLUGINSTATE>')
    cases["duplicated_children"] = chunk(state(params().replace("</ParameterState>", '<SpindownTree version="1" isSpinningDown="1"/><SpeedTree version="1" speedSemitone="-12"/></ParameterState>'),
                                               internal().replace("</InternalState>", '<ChopTree version="1" chopLengthId="1" chopSmoothMs="1"/></InternalState>')))
    cases["nested_sub_trees"] = chunk(state(i=internal().replace('<KeyTree version="1" originalKey="0"/>',
                                                                 '<KeyTree version="1" originalKey="3"><KeyTree version="1" originalKey="4"/>text</KeyTree>')))
    cases["text_cdata_comments"] = chunk(state(i=internal().replace("</InternalState>",
                                                                    "some text<![CDATA[<ChopTree version='1' chopLengthId='2'/>]]><!-- <KeyTree/> --></InternalState>")))
    cases["base64_attribute"] = chunk(state(i=internal().replace('presetName="Default Preset"', 'base64:presetName="AAEC"')))
    cases["entities"] = chunk(state(i=internal(name="&#0;&#x110000;&#99999999;&unknown;&#xFFFFFFFFF;&amp")))
    cases["invalid_utf8"] = chunk(state().encode("utf-8").replace(b"Default Preset", b"\xff\xfe\xc3\x28\xe2\x82") + b"\xf0\x9f")
    cases["utf8_lead_at_end"] = chunk(default.encode("utf-8").split(b"</InternalState>")[0] + b"text \xd3")
    cases["entity_at_end"] = chunk(default.split("</InternalState>")[0] + "text &#x11")
    cases["instruction_then_text"] = chunk(state(i=internal().replace("</InternalState>", "<?pi x?>text</InternalState>")))
    cases["leading_instruction_and_comment"] = chunk("<?pi x?><!-- c -->" + default)
    cases["deep_nesting"] = chunk(state(i="<InternalState version=\"1\">" + "<a>" * 1000 + "</a>" * 1000 + "</InternalState>"))
    cases["many_children"] = chunk(state(i=internal().replace("</InternalState>", '<KeyTree version="1"/>' * 480 + "</InternalState>")))
    cases["many_attributes"] = chunk(state(i=internal().replace('<KeyTree version="1"', '<KeyTree version="1" '
                                                                + " ".join(f'x{n}="{n}"' for n in range(3000)))))
    cases["recursive_entity"] = chunk('<!DOCTYPE PLUGINSTATE [<!ENTITY a "&?a;">]>' + state(i=internal(name="&a;")).replace(DECL, ""))
    cases["unclosed"] = chunk(default[: len(default) * 2 // 3])
    cases["unmatched_quotes"] = chunk(default.replace('presetName="Default Preset"', 'presetName="Default Preset'))
    cases["length_beyond_int"] = chunk(default, 0xFFFFFFF0)
    cases["length_beyond_data"] = chunk(default, 0x7FFFFFFF)
    cases["length_shorter"] = chunk(default, 60)
    cases["truncated"] = chunk(default)[:40]
    cases["header_only"] = struct.pack("<II", MAGIC, 100)
    cases["wrong_magic"] = b"VC2!" + chunk(default)[4:]
    cases["empty"] = b""
    cases["one_byte"] = b"V"
    cases["embedded_zero"] = chunk(default.replace("<InternalState", "\0<InternalState"))
    cases["no_declaration"] = chunk(default.replace(DECL, ""))
    rng = random.Random(1234)
    cases["random_bytes"] = bytes(rng.getrandbits(8) for _ in range(2048))
    cases["random_after_header"] = struct.pack("<II", MAGIC, 2048) + bytes(rng.getrandbits(8) for _ in range(2048))
    cases["many_attribute_names"] = chunk(many_attribute_names(1 << 17))
    cases["hex_reference_at_end"] = chunk(default.split("</InternalState>")[0] + "<KeyTree version=\"1\" originalKey=\"&#x")

    # Values that the writer escapes: what is admitted must fit again once written.
    cases["name_of_escaped_characters"] = chunk(state(i=internal(name=">" * 8000)))
    cases["name_at_written_limit"] = chunk(state(i=internal(name=">" * 7168)))
    cases["name_of_non_ascii"] = chunk(state(i=internal(name="\u00e9" * 4000)))
    cases["key_at_int_limits"] = chunk(state(i=internal(key="2147483647")))

    # Exponents that wrap a 32-bit count, numbers beyond and below a double's range, and a small
    # number written with an exponent beyond it.
    cases["huge_exponents"] = chunk(state(params("-1e4294967297", "2.5e-4294967295", "0." + "0" * 400 + "75e400", "1e-4294967297"),
                                          internal(use="1e-400", tempo="2.5e-4294967295", smooth="1e400", key="-1e4294967297",
                                                   chop="7e-00000000000000000000", mode="0.4e1")))

    write(OUT, ".chunk", cases)
    write(PRESET_OUT, ".mqdpreset", preset_cases(rng))
    write(REPLY_OUT, ".json", reply_cases())


def many_attribute_names(size):
    """A document within the old size limit whose one element has distinct attribute names."""
    head = f'{DECL}<PLUGINSTATE version="1">{params()}{internal()}<KeyTree version="1"'
    tail = '/></PLUGINSTATE>'
    parts, n, length = [], 0, len(head) + len(tail)
    while True:
        attribute = f' a{n}="{n % 10}"'
        if length + len(attribute) > size:
            break
        parts.append(attribute)
        length += len(attribute)
        n += 1
    return head + "".join(parts) + tail


def write_element(tag, attributes, children, indent, out):
    """JUCE's text format: two-space indent, attributes wrapped after 60 characters, CR LF."""
    out.append(" " * indent + "<" + tag)
    line = 0
    for name, value in attributes:
        if line > 60:
            out.append("\r\n" + " " * (indent + len(tag) + 1))
            line = 0
        text = f' {name}="{value}"'
        out.append(text)
        line += len(text)
    if not children:
        out.append("/>")
        return
    out.append(">")
    for child in children:
        out.append("\r\n")
        write_element(*child, indent + 2, out)
    out.append("\r\n" + " " * indent + f"</{tag}>")


def preset_text(root):
    out = [DECL + "\r\n\r\n"]
    write_element(*root, 0, out)
    out.append("\r\n")
    return "".join(out)


def tree(tag, *attributes, children=()):
    return (tag, [("version", "1")] + list(attributes), list(children))


def default_preset(version="3.0.2", name="Default Preset"):
    return ("PLUGINSTATE", [("version", "1"), ("pluginVersion", version)], [
        tree("InternalState", children=[
            tree("ReverbTree", ("UseReverb", "0"), ("ReverbType", "1")),
            tree("ProcessingEffectsTree", ("disableGainReduction", "0"), ("disableLimiter", "0")),
            tree("PlaybackModeTree", ("playbackMode", "1")),
            tree("ReverseTree", ("isReversed", "0")),
            tree("ChopTree", ("chopLengthId", "5"), ("chopSmoothMs", "6.0")),
            tree("SpindownEngineTree", ("spindownEngine", "1")),
            tree("PresetTree", ("isPresetDirty", "0"), ("presetName", name))]),
        tree("ParameterState", children=[
            tree("SpeedTree", ("speedSemitone", "0.0")),
            tree("PitchTree", ("pitchSemitone", "0.0")),
            tree("StretchTree", ("stretchFactor", "1.0"))])])


def preset_cases(rng):
    default = preset_text(default_preset())
    opening = '<PLUGINSTATE version="1">'
    body = default.split(opening.replace(">", ""))[0]
    cases = {}
    cases["default_preset"] = default
    cases["user_preset"] = preset_text(("PLUGINSTATE", [("version", "1")], [
        tree("ParameterState", children=[
            tree("SpeedTree", ("speedSemitone", "-7.5")), tree("PitchTree", ("pitchSemitone", "3.25")),
            tree("StretchTree", ("stretchFactor", "0.75")), tree("SpindownTree", ("isSpinningDown", "1"))]),
        tree("InternalState", children=[
            tree("ReverbTree", ("UseReverb", "1"), ("ReverbType", "2")),
            tree("PresetTree", ("isPresetDirty", "0"), ("presetName", "Caf&#233; &amp; &lt;Bar&gt; &#128512; &quot;x&quot;")),
            tree("ChopTree", ("chopLengthId", "8"), ("chopSmoothMs", "40.0"))])]))
    cases["longest_name"] = preset_text(default_preset(name="&#1114111;" * 500))
    cases["single_line"] = DECL + " " + default.split("\r\n\r\n", 1)[1].replace("\r\n", "").replace("  ", "")
    cases["no_declaration"] = default.split("\r\n\r\n", 1)[1]

    # Inputs that once hung or overran JUCE's parser.
    cases["instruction_then_text"] = DECL + opening + "<?x?>y" + "</PLUGINSTATE>"
    cases["instruction_then_text_at_end"] = DECL + opening + "<?x?>y"
    cases["hex_reference_at_end"] = default.split("</InternalState>")[0] + '<KeyTree version="1" originalKey="&#x'
    cases["hex_reference_digit_at_end"] = default.split("</InternalState>")[0] + '<KeyTree version="1" originalKey="&#x4'
    cases["nul_after_hex_reference"] = (default.split("</InternalState>")[0] + '<KeyTree version="1" originalKey="&#xe').encode() + b"\0" + b'"/>'
    cases["decimal_reference_at_end"] = default.split("</InternalState>")[0] + "<KeyTree originalKey=\"&#12"
    cases["utf8_lead_at_end"] = default.encode().split(b"</InternalState>")[0] + b'<KeyTree a="\xd3'

    # What the writer never produces.
    inside = lambda text: default.replace("</InternalState>", text + "</InternalState>")
    cases["text_content"] = inside("some text")
    cases["comment"] = inside("<!-- c -->")
    cases["cdata"] = inside("<![CDATA[<KeyTree/>]]>")
    cases["doctype_entities"] = '<!DOCTYPE PLUGINSTATE [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]>' + default.split("\r\n\r\n", 1)[1]
    cases["single_quotes"] = default.replace('version="1"', "version='1'")
    cases["named_entity"] = default.replace("Default Preset", "&nbsp;&apos;")
    cases["bom"] = b"\xef\xbb\xbf" + default.encode()
    cases["utf16"] = default.encode("utf-16")
    cases["base64_attribute"] = default.replace('presetName="', 'base64:presetName="AAEC" x="')
    cases["duplicate_attribute"] = default.replace('isReversed="0"', 'isReversed="0" isReversed="1"')
    cases["mismatched_close"] = default.replace("</ParameterState>", "</InternalState>")
    cases["two_roots"] = default + default.split("\r\n\r\n", 1)[1]

    # Size and shape limits.
    cases["deep_nesting"] = DECL + opening + "<a>" * 5000 + "</a>" * 5000 + "</PLUGINSTATE>"
    cases["many_children"] = inside('<KeyTree version="1"/>' * 2000)
    cases["many_attribute_names"] = many_attribute_names(1 << 17)
    cases["huge_name"] = preset_text(default_preset(name="x" * (1 << 16)))
    cases["values_out_of_range"] = default.replace('speedSemitone="0.0"', 'speedSemitone="1e300"').replace('playbackMode="1"', 'playbackMode="99"')
    cases["speed_by_wrapping_exponent"] = default.replace('speedSemitone="0.0"', 'speedSemitone="-1e4294967297"')
    cases["tempo_by_wrapping_exponent"] = inside('<OriginalTempoTree version="1" originalTempo="2.5e-4294967295"/>')
    cases["numbers_beyond_double"] = default.replace('pitchSemitone="0.0"', 'pitchSemitone="-1e400"')
    cases["numbers_below_double"] = default.replace('chopLengthId="5"', 'chopLengthId="1e-310"')
    cases["long_exponents"] = (default.replace('speedSemitone="0.0"', 'speedSemitone="-5e-4294967297"')
                               .replace('pitchSemitone="0.0"', 'pitchSemitone="0.' + "0" * 400 + '3e401"'))
    cases["random_bytes"] = bytes(rng.getrandbits(8) for _ in range(2048))
    cases["empty"] = b""
    cases["name_of_escaped_characters"] = preset_text(default_preset(name=">" * 8000))
    cases["name_at_written_limit"] = preset_text(default_preset(name=">" * 7168))
    return {name: data.encode("utf-8") if isinstance(data, str) else data for name, data in cases.items()}


def reply_cases():
    deep = lambda n: "[" * n + "]" * n
    cases = {}
    cases["reply"] = ('{"ad_public_id":"ad-1","ad_copy":"Try the new one","ad_copy_highlighted":"new",'
                      '"image_url":"https://example.com/i.png","link_url":"https://example.com/","link_button_text":"Visit"}')
    cases["escapes_and_quotes"] = ('{"ad_copy":\'it\\\'s \\"\\u00e9\\/\\n\\t\',"link_button_text":"\\u20ac 5",'
                                   '"n":[-0,1.5e3,-2147483648,2147483648,9223372036854775807,true,false,null]}')
    cases["nesting_at_limit"] = '{"ad_copy":"x","deep":' + deep(15) + "}"
    cases["nesting_beyond_limit"] = '{"ad_copy":"x","deep":' + deep(16) + "}"
    cases["minus_quote_then_deep"] = '[-",' + "[" * 60000
    cases["escaped_quote_then_deep"] = "['\\'\"'," + "[" * 60000
    cases["trailing_comma"] = '{"ad_copy":"x",}'
    cases["text_after_value"] = '{"ad_copy":"x"} [[[['
    cases["surrogate_escape"] = '{"ad_copy":"\\ud83d\\ude00"}'
    cases["unterminated_unicode_escape"] = '{"ad_copy":"\\u12'
    cases["surrogate_pair"] = '{"ad_public_id":"x","ad_copy":"\\ud83c\\udfb5","link_button_text":"\\udbff\\udfff"}'
    cases["high_surrogate_before_escape"] = '{"ad_copy":"\\ud83c\\u0041"}'
    cases["low_surrogate_alone"] = '{"ad_copy":"\\udfb5"}'
    cases["exponent_beyond_range"] = '{"ad_public_id":"x","ad_copy":1e99999999999}'
    cases["exponent_wrapping_32_bits"] = '{"ad_public_id":"x","ad_copy":1e4294967297}'
    cases["numbers_at_double_limits"] = ('{"ad_copy":"x","n":[0e99999999999,0.001e310,100e-310,1e-310,-0.0,'
                                         '0.00000000000000000001,1.7976931348623157e308,-2.2250738585072014e-308]}')
    cases["numbers_below_double_range"] = ('{"ad_public_id":"x","ad_copy":"x","n":[1e-400,-1e-400,5e-324,2.5e-320,'
                                           '-1e-99999999999,0.' + "0" * 700 + '1e300]}')
    return {name: data.encode("utf-8") for name, data in cases.items()}


def write(folder, extension, cases):
    os.makedirs(folder, exist_ok=True)
    for name, data in cases.items():
        with open(os.path.join(folder, name + extension), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
