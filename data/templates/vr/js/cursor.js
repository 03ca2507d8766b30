/**
 * cursor: the pointer of one controller. Its object follows the controller's target ray (an input
 * component of type "ray left" or "ray right" on the same object); the object `cursorObject`
 * marks where the ray meets the scene. Whatever casts the ray (your code, or the runtime's ray
 * casts where it has them) reports hits with `hit()` and misses with `miss()`; a press of the
 * controller's trigger is handed in with `select()`. Listeners added with `onHover`, `onUnhover`
 * and `onClick` hear of the hovered object; `distance` tells where to put the cursor object.
 */
import {Component, Type} from '@lumaraengine/api';

export class Cursor extends Component {
    static TypeName = 'cursor';
    static Properties = {
        // The hand whose controller this cursor follows.
        handedness: {type: Type.Enum, values: ['left', 'right'], default: 'left'},
        // Hits further away than this (in metres) count as misses.
        maxDistance: {type: Type.Float, default: 100.0},
        // The object that marks the hit point, `distance` metres along the ray.
        cursorObject: {type: Type.Object, default: null},
    };

    init() {
        this.hovered = null;
        this.distance = Infinity;
        this.listeners = {hover: [], unhover: [], click: []};
    }

    onHover(listener) { this.listeners.hover.push(listener); }
    onUnhover(listener) { this.listeners.unhover.push(listener); }
    onClick(listener) { this.listeners.click.push(listener); }

    // The ray met `object` at `distance` metres.
    hit(object, distance) {
        if(distance > this.maxDistance) return this.miss();
        this.distance = distance;
        if(object === this.hovered) return;
        this.miss();
        this.hovered = object;
        for(const listener of this.listeners.hover) listener(object, this);
    }

    // The ray met nothing.
    miss() {
        this.distance = Infinity;
        if(this.hovered === null) return;
        const object = this.hovered;
        this.hovered = null;
        for(const listener of this.listeners.unhover) listener(object, this);
    }

    // The trigger was pressed: the hovered object, if any, is clicked.
    select() {
        if(this.hovered === null) return;
        for(const listener of this.listeners.click) listener(this.hovered, this);
    }

    onDeactivate() {
        this.miss();
    }
}
