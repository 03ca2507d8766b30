#pragma once
// `InspectorView`: the "Properties" window. It shows the one selected object of the main scene
// (its link, name, local transformation and components), edits them through the change manager,
// adds components by type, from a dropped script file or by search, and draws each component's
// editor and material panel. The module library InspectorView.so holds it; its tests draw it
// headless after `bind()`.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Base/MathTypes.h"
#include "LumaraEditor/EditorView.h"
#include "LumaraEditor/Data/RecordAccess.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Shaders/MaterialDefinition.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

class JavaScripting;
class ThumbnailManager;

class InspectorView: public EditorView {
public:
    // The eight native component types, in the order the add-component popup lists them.
    static constexpr std::string_view NativeComponentTypes[]{
        "animation", "collision", "input", "light", "mesh", "physx", "text", "view"};

    InspectorView(HotReload& host, std::string_view plugin);
    ~InspectorView() override;

    // "Properties".
    const char* title() const override;
    // The base initialisation, then binds the application's editor, widget kit and thumbnails.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // The window (in the layout's right column), then drawObjectProperties().
    void draw() override;

    // Binds the view to an editor, a widget kit and a thumbnail atlas without an application, so
    // that drawObjectProperties() can run inside any ImGui window (headless frames).
    void bind(LumaraEditor& editor, Ui& ui, ThumbnailManager& thumbnails);

    // The whole content of the window for the current selection; every edit goes to the editor's
    // change manager.
    void drawObjectProperties();

    // The editor of one component (the accessor at /objects/<key>/components/<i>, which is also
    // the widget kit's scope path); false when the user chose "Delete" in this frame. With
    // `separator` a separator follows.
    bool drawComponent(const RecordAccess& component, bool separator);

    // The material field `label` on the current scope path: picker, thumbnail, unfold arrow and,
    // unfolded, the material panel.
    void selectMaterial(std::string_view label);
    // The panel of the material record `material`, drawn on /materials/<material> whatever the
    // caller's scope; the caller's scope path is back afterwards.
    void drawMaterialPanel(std::string_view material);
    // One material parameter widget `name` of `type` on the current scope path. Returns whether
    // it pushed a change.
    bool inputMaterialParam(std::string_view name, Shaders::MaterialDefinition::MaterialParamType type);

    // The right-click menu and the Cmd+C / Cmd+V shortcuts of the float vector field drawn last
    // (popup id `label`), copying or pasting `count` values in place. True when a paste happened
    // (the caller pushes the values, changed or not).
    bool vectorContextMenu(std::string_view label, float* values, std::size_t count);
    bool vectorContextMenu(std::string_view label, Vector3& values) { return vectorContextMenu(label, &values.x, 3); }
    bool vectorContextMenu(std::string_view label, Vector4& values) { return vectorContextMenu(label, &values.x, 4); }
    // x, y, z, w as stored.
    bool vectorContextMenu(std::string_view label, Quaternion& values) { return vectorContextMenu(label, &values.x, 4); }

    // The names of the JavaScript component types defined in the script `path`; logs "Found
    // component" for each and the error "No components found in <path>" when there is none.
    StringArray findComponentsInFile(std::string_view path);
    // Appends the chosen entries of `_componentsToAdd` to the selected object's components, as
    // one undo step. Nothing without a selected object other than the root.
    void commitAddComponents();

    /* State kept between frames */

    char _componentSearch[32]{};
    bool _useEuler = true;
    bool _mergeTransform = false;
    StringArray _componentsToAdd{24};
    BitSet _selectedComponentsToAdd;
    Data::Id _lastObject{0};
    Vector3 _eulerAngles{0.0f};
    Quaternion _eulerRotation{1.0f, 0.0f, 0.0f, 0.0f};

private:
    // Algorithm parts of drawObjectProperties() for the object `id` with record `key`.
    void drawLink(const RecordAccess& record, const std::string& recordPath);
    void drawTransformation(Data::Id id, const std::string& recordPath);

    // One frame's edit of the transformation rows.
    struct TransformEdit {
        Vector3 translation, scaling;
        Quaternion rotation;
        bool translationChanged = false, rotationChanged = false, scalingChanged = false;
        // A field was left after an edit; a reset, paste or typed number (an undo step of its own)
        bool deactivated = false, ownStep = false;
        // Label and fields on one line; otherwise each row's fields take the line below its label
        bool oneLine = true;
    };
    // Whether a row's label and three number fields fit on one line of the window.
    static bool transformRowsFitOneLine();
    static void transformRowLabel(const TransformEdit& edit, const char* name);
    // The fields of a row (their typed numbers take effect as a whole) and its reset button.
    static bool dragTransformFloats(TransformEdit& edit, const char* label, float* values, int count);
    static bool transformResetButton(std::string_view name);
    // The rows; true when the row's value changed.
    bool drawVectorRow(TransformEdit& edit, const char* name, Vector3& values, const Vector3& reset);
    bool drawRotationRow(TransformEdit& edit, Data::Id id);
    // The changed values as changes, merged into the last ones while a drag goes on.
    void pushTransformChanges(const TransformEdit& edit, const std::string& recordPath);
    // The components; returns their count (0 when `components` is missing or no array).
    std::size_t drawComponents(const RecordAccess& record, const std::string& recordPath);
    void drawAddComponentPopup(const std::string& recordPath, std::size_t componentCount, bool componentsValid);
    void drawScriptDrop(const std::string& recordPath, std::size_t componentCount, bool componentsValid);
    void drawAddComponentFilePopup();
    // Pushes `type` as a new component at index `index` of the record's components; refuses
    // (one logged error) when the record's `components` is no array.
    void addComponent(const std::string& recordPath, std::size_t index, bool componentsValid, std::string_view type);

    // The native field layouts of drawComponent().
    void drawLight();
    void drawInput();
    void drawView();
    void drawText(const RecordAccess& text);
    void drawCollision();
    void drawPhysx();
    void drawMesh(const RecordAccess& mesh);
    void drawAnimation();
    void drawJavaScript(std::string_view type, int typeIndex);

    // The texture field (or with `font` the font field) of inputMaterialParam().
    bool inputResourceParam(std::string_view name, bool font);
    // The file drop target on the item drawn last for a texture or font parameter.
    bool fileDropTarget(std::string_view name, bool font);

    // The editor's JavaScript service, null when it runs none.
    JavaScripting* javaScripting();
    // The lowest selected object id, 0 when nothing is selected.
    Data::Id selectedObject() const;
    // The record key of a compiled object of the main scene.
    std::string objectKey(Data::Id id) const;

    LumaraEditor* _editor = nullptr;
    Ui* _ui = nullptr;
    ThumbnailManager* _thumbnails = nullptr;
};

}
