-- The tutorial hub: its slides, turned by the arrows. The first time it opens the game plays
-- them as the tutorial "movie", a page every few seconds until the last; an arrow takes the
-- pages over from the show. The back button leaves the hub. A slide stays long enough for a
-- new player, who has just come out of the loading, to read it and find the arrows: at a few
-- seconds a slide the first one was gone before it was read, and an arrow pressed turned from
-- a page the show had already left.
slides = { "{id:UI_TUTORIAL_SLIDE_1}", "{id:UI_TUTORIAL_SLIDE_2}", "{id:UI_TUTORIAL_SLIDE_3}" }
playing = false
page = 1
SLIDE_SECONDS = 8
tutorialMode = false

function initialize(wide, width, height)
  if not playing then
    page = 1
  end
  updateUI()
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setTokenCount(...)
end

function setUserRank(...)
end

function setKeeperRank(...)
end

function setAnimalLayoutData(...)
end

function setTutorialMode(on)
  tutorialMode = on and true or false
end

function playTutorialMovie(start)
  playing = true
  page = 0
  nextSlide()
end

function updateUI()
  page = math.max(1, math.min(page, #slides))
  _root.slide.text = slides[page]
  _root.page.text = pageLabel(page, #slides)
end

function nextSlide()
  if not playing then
    return
  end
  if page >= #slides then
    playing = false
    return
  end
  page = page + 1
  updateUI()
  _root.slide.y = 140
  tween(_root.slide, "y", 141, SLIDE_SECONDS, "linear", nextSlide)
end

local function turn(step)
  playing = false
  page = turnedPage(page, step, #slides, true)
  updateUI()
end

_root.previous.onRelease = function(self, mouse) turn(-1) end
_root.next.onRelease = function(self, mouse) turn(1) end
_root.done.onRelease = function(self, mouse)
  playing = false
  post('<Message type="TutorialHubExited"/>')
end
escapeTo("done")
