-- Host script: loads the loading screen in both of its forms, binary and
-- XML, through one presentation loader, runs and applies each once and
-- returns each tree with its run time. Run from the data folder's parent:
--   vrhost data/gui/src/show.lua
local folder = "data/gui/src/"

local kernel = Kernel:new()
local contexts = {
    LogicContext:new(kernel),
    SceneGraphContext:new(kernel),
    ComponentContext:new(kernel),
    ContractContext:new(kernel),
    AnimationTrackContext:new(kernel),
}
local lua = LuaContext:new(kernel)
local loader = PresentationLoader:new(kernel)

-- Runs inside a presentation's own state, where the elements are objects.
local describe = [[
local lines = {}
local function walk(element, depth)
    local name = element.name
    lines[#lines + 1] = string.rep("  ", depth) .. element.type .. (name and (" " .. name) or "")
    for index = 1, element:getNumChildren() do
        walk(element:getChildByIndex(index), depth + 1)
    end
end
walk(Presentation.scene, 0)
return table.concat(lines, "\n")
]]

local results = {}
for _, form in ipairs({ "bgf", "xgf" }) do
    local presentation = kernel:createPresentation("loadscreen." .. form)
    if not loader:load(folder .. "loadscreen." .. form, presentation) then
        error("loadscreen." .. form .. ": " .. tostring(loader:getErrorString()))
    end
    -- The Lua context owns the presentation's state from here on.
    lua:registerForEvent(presentation, "onShow", function() end)
    kernel:update(1500.9, { presentation })
    kernel:apply({ presentation })
    kernel:pushFocus(presentation)
    kernel:popFocus()
    lua:execute("describe", describe)
    results[#results + 1] = form .. " runTime " .. tostring(presentation.runTime) .. "\n" .. lua:getError()
end
return table.concat(results, "\n")
