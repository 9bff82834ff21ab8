-- The options: the languages (three at a time, the arrows under them turn the pages), the
-- master volume slider and the game's build. The slider
-- asks the game for the volume when the screen opens and reports each move; OK keeps the move,
-- cancel throws it away. A language chosen is likewise kept by OK only; the screens show it
-- from the game's next start, which the note under the slider says as soon as one is chosen.
local pending = {}
-- The language the screen opened on.
openedWith = -1
languages = {}
selected = -1
version = ""
volume = 1
firstLanguage = 0
local kLanguagesShown = 3

function initialize(wide, width, height)
  languages = {}
  pending = {}
  _root.languageNote.text = ""
  post('<Message type="GetSliderPosition"/>')
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function addLanguageOption(name, code)
  pending[#pending + 1] = { name = name or "", code = code or "" }
end

function setSelectedLanguageIndex(index)
  selected = index
end

function setGameVersion(text)
  version = text or ""
end

function setSliderPosition(position)
  volume = position or 0
  _root.knob.x = 120 + volume * 384
end

function updateUI()
  if #pending > 0 then
    languages = pending
    pending = {}
    -- The page of the current language.
    firstLanguage = selected >= 0 and pageStartOf(selected, kLanguagesShown) or 0
    openedWith = selected
    _root.languageNote.text = ""
  end
  showLanguages()
  _root.version.text = version
end

function showLanguages()
  firstLanguage = offsetWithin(firstLanguage, #languages)
  for i = 0, kLanguagesShown - 1 do
    local button = _root["language" .. i]
    local entry = languages[firstLanguage + i + 1]
    button.visible = entry ~= nil
    if entry ~= nil then
      button.up.label.text = entry.name
      button.alpha = (firstLanguage + i == selected) and 1 or 0.6
    end
  end
  local pages = pageTotal(#languages, kLanguagesShown)
  _root.languagePrev.visible = pages > 1
  _root.languageNext.visible = pages > 1
  _root.languagePage.text = pages > 1 and
    pageLabel(pageOfOffset(firstLanguage, kLanguagesShown), pages) or ""
end

local function turn(step)
  firstLanguage = turnedOffset(firstLanguage, step, #languages, kLanguagesShown, true)
  showLanguages()
end

local function choose(index)
  local entry = languages[index + 1]
  if entry ~= nil then
    selected = index
    showLanguages()
    _root.languageNote.text = index ~= openedWith and "{id:UI_LANG_NEXT_START}" or ""
    post('<Message type="LocaleSelected" val="' .. entry.code .. '"/>')
  end
end

-- x is where the knob's left edge goes: the knob travels the track less its own width.
local function slideTo(x)
  local position = (x - 120) / 384
  if position < 0 then position = 0 end
  if position > 1 then position = 1 end
  setSliderPosition(position)
  post(string.format('<Message type="GUISliderPositionUpdate"><Property name="SliderPosition" ' ..
    'type="float" val="%.3f"/></Message>', position))
end

for i = 0, kLanguagesShown - 1 do
  _root["language" .. i].onRelease = function(self, mouse) choose(firstLanguage + i) end
  _root["language" .. i].visible = false
end
_root.languagePrev.onRelease = function(self, mouse) turn(-1) end
_root.languageNext.onRelease = function(self, mouse) turn(1) end
_root.languagePrev.visible = false
_root.languageNext.visible = false
-- A click on the track, or the knob let go after a drag, moves the volume there.
local function release(self, index)
  local m = mouse(index or 0)
  if m ~= nil and m.stageX ~= nil then
    slideTo(m.stageX - 8)
  end
end
_root.track.onRelease = release
_root.knob.onRelease = release
_root.knob.onReleaseOutside = release
_root.ok.onRelease = function(self, mouse)
  post('<Message type="CloseLanguageSelectionScreen" val="true"/>')
end
_root.cancel.onRelease = function(self, mouse)
  post('<Message type="CloseLanguageSelectionScreen" val="false"/>')
end
escapeTo("cancel")
