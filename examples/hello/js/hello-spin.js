/**
 * A component of the example project: keeps the angle its object has turned through about one
 * axis and says hello once. Its three parameters are set on the "Cube" object in hello.lmp.
 */
import {Component, Type} from '@lumaraengine/api';

export class HelloSpin extends Component {
    static TypeName = 'hello-spin';
    static Properties = {
        // Degrees per second.
        speed: {type: Type.Float, default: 30.0},
        axis: {type: Type.Enum, values: ['x', 'y', 'z'], default: 'y'},
        greeting: {type: Type.String, default: 'Hello'},
    };

    start() {
        this.angle = 0;
        console.log(`${this.greeting}, turning about ${this.axis} at ${this.speed}°/s`);
    }

    update(dt) {
        this.angle = (this.angle + this.speed*dt) % 360;
    }
}
