import {Component, Engine, Type} from '@lumaraengine/api';

/**
 * ##name
 */
export class ##Name extends Component {
    static TypeName = '##name';
    /* Properties that are configurable in the editor */
    static Properties = {
        param: {type: Type.Float, default: 1.0},
    };

    param!: number;

    static onRegister(engine: Engine) {
        /* Triggered when this component class is registered.
         * You can for instance register extra component types here
         * that your component may create. */
    }

    init() {
        console.log('init() with param', this.param);
    }

    start() {
        console.log('start() with param', this.param);
    }

    update(dt: number) {
        /* Called every frame. */
    }
}
