-- The options: up to three languages, the master volume slider and the game's build. The slider
-- asks the game for the volume when the screen opens and reports each move; OK keeps the move,
-- cancel throws it away.
local pending = {}
languages = {}
selected = -1
version = ""
volume = 1

local function post(xml)
  ExternalInterface.call("sendGameMessage", xml)
end

function initialize(wide, width, height)
  languages = {}
  pending = {}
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
  languages = pending
  pending = {}
  for i = 0, 2 do
    local button = _root["language" .. i]
    local entry = languages[i + 1]
    button.visible = entry ~= nil
    if entry ~= nil then
      button.up.label.text = entry.name
      button.alpha = (i == selected) and 1 or 0.6
    end
  end
  _root.version.text = version
end

local function choose(index)
  local entry = languages[index + 1]
  if entry ~= nil then
    selected = index
    post('<Message type="LocaleSelected" val="' .. entry.code .. '"/>')
  end
end

local function slideTo(x)
  local position = (x - 120) / 400
  if position < 0 then position = 0 end
  if position > 1 then position = 1 end
  setSliderPosition(position)
  post(string.format('<Message type="GUISliderPositionUpdate"><Property name="SliderPosition" ' ..
    'type="float" val="%.3f"/></Message>', position))
end

for i = 0, 2 do
  _root["language" .. i].onRelease = function(self, mouse) choose(i) end
  _root["language" .. i].visible = false
end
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
