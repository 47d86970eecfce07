-- The menu: a script scene that answers its buttons and its slider.
local Menu = {}

local sound = Qel.SoundSystem:GetInstance()
local hooks = {}
local lastPress = 'nothing'

-- Every event reaches the scene after the focused control, so the scene
-- sees which input pressed the button that clicks later.
function hooks:DoOtherInput(event)
    if event:IsVirtualButtonDown('OK') then
        lastPress = 'OK'
    elseif event:IsVirtualButtonDown('BUTTON_A') then
        lastPress = 'BUTTON_A'
    end
end

function hooks:OnButtonClick(button)
    local click = sound:CreateSuspendedSound(Qel.SOUND_GROUP_UI, 'Sounds/Click.wav')
    sound:ResumeSound(click, 0)
    Print(string.format('%s pressed by %s of player %d, click playing: %s', button.name, lastPress,
        button.playerIndex, tostring(sound:IsSoundPlaying(click))))
end

function hooks:OnSliderChange(slider)
    sound:SetGroupVolume(Qel.SOUND_GROUP_MUSIC, slider.value, 0)
    Print(string.format('music volume %.2f', sound:GetGroupVolume(Qel.SOUND_GROUP_MUSIC)))
end

-- A script scene filled from a scene file.
function Menu.Create(path)
    local scene = Qel.Lua__Scene:new()
    scene:tolua__set_instance(hooks)
    Qel.LoadSceneFromFile(scene, path)
    return scene
end

return Menu
