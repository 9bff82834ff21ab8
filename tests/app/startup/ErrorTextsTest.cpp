/*
 * Checks the fatal error texts that an ErrorTextProvider gives for a locale and a category. Each
 * test builds a StartupConfig with a locale, constructs a provider from it and reads texts back,
 * which a helper turns into UTF-8 for comparison with literals. The language is set at
 * construction and can change later, through SelectLocale or through a message sent by the
 * KRMessageManager handed to the constructor; tests that need no messages pass null. A provider is
 * also reachable through GetErrorTextProvider while it lives, so providers are kept in narrow
 * scopes.
 */
#include "app/ErrorTexts.h"

#include "app/StartupConfig.h"
#include "core/platform/TextConversion.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

namespace {

std::string Utf8(const KRUnicodeString& text) {
    // The length counts the terminating zero: "A" gives 2, the buffer gets two bytes, and the
    // resize below cuts it back to one. Without that cut the string would end in a zero byte and
    // differ from the expected literal.
    const uint32_t size = Utf16ToUtf8Length(text.CStr());
    std::string out(size, '\0');
    // Guards the subtraction too, since size is unsigned and 0 - 1 would wrap to a huge length.
    if (size > 0) {
        Utf16ToUtf8(text.CStr(), size, out.data());
        out.resize(size - 1);
    }
    return out;
}

struct ExpectedText {
    const char* locale;
    const char* category;
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows. In "uppn\xC3\xA5" "dda" the letters d, d and a would otherwise become part of the
    // escape.
    const char* utf8;
};

// Written as UTF-8 bytes, so that a table saved in another encoding cannot pass.
const ExpectedText kExpected[] = {
    {"US", "FatalError", "Ambervale - Fatal Error"},
    {"US", "RALError", "Failed to initialize the rendering engine, the game will now exit.\n"},
    {"US", "D3DError",
     "Failed to acquire a D3D9 device!\nAmbervale minimum graphical requirements not met.\n16-bit "
     "color depth, or higher is required."},
    {"ES", "FatalError", "Ambervale - Error fatal"},
    {"ES", "RALError",
     "Error al iniciar el motor de conversi\xC3\xB3"
     "n. El juego dejar\xC3\xA1"
     " de ejecutarse ahora.\n"},
    {"ES", "D3DError",
     "Error al adquirir el dispositivo D3D9.\nNo se cumplen los requisitos gr\xC3\xA1"
     "ficos m\xC3\xAD"
     "nimos para Ambervale.\nSon necesarios 16 bits o m\xC3\xA1"
     "s de profundidad de color."},
    {"FR", "FatalError", "Ambervale - Erreur fatale"},
    {"FR", "RALError",
     "Impossible d'initialiser le moteur de rendu, le jeu va \xC3\xAA"
     "tre interrompu.\n"},
    {"FR", "D3DError",
     "Impossible d'acqu\xC3\xA9"
     "rir D3D9 !\nConfiguration graphique insuffisante pour Ambervale.\nProfondeur de couleur "
     "requise : 16-bit ou plus."},
    {"DE", "FatalError", "Ambervale - Fataler Fehler"},
    {"DE", "RALError",
     "Initialisierung der Rendering-Engine fehlgeschlagen. Das Spiel wird beendet.\n"},
    {"DE", "D3DError",
     "Kein D3D9-Ger\xC3\xA4"
     "t gefunden!\nDie Minimum-Grafikanforderungen von Ambervale sind nicht erf\xC3\xBC"
     "llt.\n16 Bit Farbtiefe oder h\xC3\xB6"
     "her erforderlich."},
    {"IT", "FatalError", "Ambervale - Errore irreversibile"},
    {"IT", "RALError",
     "Impossibile inizializzare il motore di rendering, il gioco verr\xC3\xA0"
     " chiuso.\n"},
    {"IT", "D3DError",
     "Impossibile acquisire una periferica D3D9!\nNon sono presenti i requisiti grafici minimi per "
     "Ambervale.\n\xC3\x88"
     " necessaria un'intensit\xC3\xA0"
     " colore a 16 bit o superiore."},
    {"NL", "FatalError", "Ambervale - Fatale fout"},
    {"NL", "RALError",
     "De renderings-engine kan niet worden ge\xC3\xAF"
     "nitialiseerd. Het spel wordt afgesloten.\n"},
    {"NL", "D3DError",
     "Er kan geen D3D9-apparaat worden opgehaald!\nEr is niet voldaan aan de minimum grafische "
     "vereisten voor Ambervale.\n16-bits kleurendiepte of hoger is vereist."},
    {"DK", "FatalError", "Ambervale - Alvorlig fejl"},
    {"DK", "RALError", "Kunne ikke starte renderingsmotoren. Spillet vil blive afsluttet.\n"},
    {"DK", "D3DError",
     "Kunne ikke f\xC3\xA5"
     " en D3D9-enhed!\nMinimumskrav til grafik i Ambervale ikke opfyldt.\n16-bit farvedybde eller "
     "h\xC3\xB8"
     "jere er p\xC3\xA5"
     "kr\xC3\xA6"
     "vet."},
    {"SE", "FatalError", "Ambervale - Allvarligt fel"},
    {"SE", "RALError",
     "Lyckades inte initialisera renderingsmotorn. Spelet kommer nu att avslutas.\n"},
    {"SE", "D3DError",
     "Lyckades inte h\xC3\xA4"
     "mta en D3D9-fil!\nAmbervale:s minimikrav f\xC3\xB6"
     "r grafisk prestanda ej uppn\xC3\xA5"
     "dda.\n16 bitars f\xC3\xA4"
     "rgdjup eller h\xC3\xB6"
     "gre kr\xC3\xA4"
     "vs."},
};

// The caller owns the returned object; the tests put it straight into a unique_ptr.
StartupConfig* ConfigWithLocale(const char* locale) {
    auto* config = new StartupConfig();
    config->locale = StringToken(locale);
    return config;
}

TEST(ErrorTexts, EveryTextOfEveryLanguageIsExact) {
    // Eight languages with three categories each make 24 rows, so a row dropped from the table
    // fails here instead of going unchecked.
    ASSERT_EQ(std::size(kExpected), 24u);
    for (const ExpectedText& expected : kExpected) {
        // Declared before the provider, so that it is destroyed after it. Both end with each pass,
        // and the next row starts with a new provider.
        const std::unique_ptr<StartupConfig> config(ConfigWithLocale(expected.locale));
        const ErrorTextProvider provider(*config, nullptr);
        EXPECT_EQ(Utf8(provider.GetText(expected.category)), expected.utf8)
            << expected.locale << " " << expected.category;
    }
}

// Category names are compared without regard to case, locale names exactly.
TEST(ErrorTexts, FrenchRalErrorInLowerCase) {
    const std::unique_ptr<StartupConfig> config(ConfigWithLocale("FR"));
    const ErrorTextProvider provider(*config, nullptr);

    // The literal needs no split here, because the t after \xAA is not a hex digit and ends the
    // escape.
    EXPECT_EQ(Utf8(provider.GetText("ralerror")),
              "Impossible d'initialiser le moteur de rendu, le jeu va \xC3\xAAtre interrompu.\n");
    EXPECT_EQ(Utf8(provider.GetText("FATALERROR")), "Ambervale - Erreur fatale");
}

TEST(ErrorTexts, UnknownOrNullCategoriesGiveEmptyTexts) {
    const std::unique_ptr<StartupConfig> config(ConfigWithLocale("US"));
    const ErrorTextProvider provider(*config, nullptr);

    EXPECT_TRUE(provider.GetText("NoSuchError").IsEmpty());
    EXPECT_TRUE(provider.GetText("").IsEmpty());
    EXPECT_TRUE(provider.GetText(nullptr).IsEmpty());
    // Starts with a known content to show that a failed lookup returns false and leaves the output
    // string untouched.
    KRUnicodeString text(u"kept");
    // A mere prefix of "RALError" must not match.
    EXPECT_FALSE(provider.GetErrorText(StringToken("RALErr"), text));
    EXPECT_FALSE(provider.GetErrorText(StringToken(), text));
    EXPECT_EQ(std::u16string(text.CStr()), u"kept");
}

// An unknown locale once left every fatal text empty; the start falls back to "US".
TEST(ErrorTexts, AnUnknownLocaleAtStartFallsBackToUS) {
    // "us" differs from a known name only in case, and "FRA" begins with "FR", so neither a
    // caseless nor a prefix comparison would pass.
    for (const char* locale : {"us", "XX", "", "FRA"}) {
        const std::unique_ptr<StartupConfig> config(ConfigWithLocale(locale));
        const ErrorTextProvider provider(*config, nullptr);
        EXPECT_EQ(provider.GetBaseIndex(), 0) << locale;
        EXPECT_EQ(Utf8(provider.GetText("FatalError")), "Ambervale - Fatal Error") << locale;
    }
}

TEST(ErrorTexts, SelectingAnUnknownLocaleKeepsTheLanguage) {
    const std::unique_ptr<StartupConfig> config(ConfigWithLocale("DK"));
    ErrorTextProvider provider(*config, nullptr);
    // The index advances by three per language, one step for each category: DK is the seventh
    // language, so 6 * 3 = 18, and SE after it has 21.
    EXPECT_EQ(provider.GetBaseIndex(), 18);

    // Unlike at the start, an unknown name here does not fall back to index 0. A caseless match
    // would move the index to 21.
    provider.SelectLocale(StringToken("se"));
    provider.SelectLocale(StringToken());
    EXPECT_EQ(provider.GetBaseIndex(), 18);
    provider.SelectLocale(StringToken("SE"));
    EXPECT_EQ(provider.GetBaseIndex(), 21);
}

TEST(ErrorTexts, RegistersItselfWhileItLives) {
    // Needs every earlier provider to be gone, otherwise the checks below would prove nothing
    // about this one.
    ASSERT_EQ(GetErrorTextProvider(), nullptr);
    {
        const std::unique_ptr<StartupConfig> config(ConfigWithLocale("IT"));
        const ErrorTextProvider provider(*config, nullptr);
        ASSERT_EQ(GetErrorTextProvider(), &provider);

        KRUnicodeString text;
        // Asserted because the text is only worth comparing after a successful lookup. The
        // lower-case token shows that this path ignores case as well.
        ASSERT_TRUE(GetErrorTextProvider()->GetErrorText(StringToken("fatalerror"), text));
        EXPECT_EQ(Utf8(text), "Ambervale - Errore irreversibile");
    }
    EXPECT_EQ(GetErrorTextProvider(), nullptr);
}

// "LocaleSelected" switches every later text; an unknown one changes nothing.
TEST(ErrorTexts, LocaleSelectedSwitchesTheLanguage) {
    ASSERT_NE(MsgType::LocaleSelected, 0);
    // Declared before the provider, so the manager still exists when the provider is destroyed.
    KRMessageManager messages;
    const std::unique_ptr<StartupConfig> config(ConfigWithLocale("US"));
    const ErrorTextProvider provider(*config, &messages);

    StringTokenMessage german(MsgType::LocaleSelected, StringToken("DE"));
    EXPECT_TRUE(messages.Send(&german));
    EXPECT_EQ(Utf8(provider.GetText("FatalError")), "Ambervale - Fataler Fehler");

    StringTokenMessage unknown(MsgType::LocaleSelected, StringToken("Klingon"));
    // The result of Send is left unchecked; what counts is that the German text stays, with no
    // return to "US".
    messages.Send(&unknown);
    EXPECT_EQ(Utf8(provider.GetText("FatalError")), "Ambervale - Fataler Fehler");
}

} // namespace
