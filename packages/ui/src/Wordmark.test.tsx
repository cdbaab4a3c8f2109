import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Wordmark, withVersion } from './Wordmark';

describe('Wordmark', () => {
  it('shows the light logo with a 1x/2x source set and the product name', () => {
    render(<Wordmark className="h-14" />);
    const img = screen.getByAltText('Velmora');
    expect(img).toHaveAttribute('src', '/wordmark-light.png');
    expect(img).toHaveAttribute('srcset', '/wordmark-light.png 1x, /wordmark-light@2x.png 2x');
    expect(img.className).toBe('h-10 w-auto select-none h-14');
    expect(img).toHaveAttribute('draggable', 'false');
  });

  it('appends the version to both addresses', () => {
    render(<Wordmark version={3} />);
    const img = screen.getByAltText('Velmora');
    expect(img).toHaveAttribute('src', '/wordmark-light.png?v=3');
    expect(img).toHaveAttribute('srcset', '/wordmark-light.png?v=3 1x, /wordmark-light@2x.png?v=3 2x');
  });

  it.each([0, -1, undefined])('leaves the address plain for version %s', (version) => {
    render(<Wordmark version={version} ariaLabel="logo" />);
    expect(screen.getByAltText('logo')).toHaveAttribute('src', '/wordmark-light.png');
  });

  it('shows the square symbol whatever the variant', () => {
    render(<Wordmark symbolOnly variant="dark" size="lg" version={2} />);
    const img = screen.getByAltText('Velmora');
    expect(img).toHaveAttribute('src', '/logo-symbol.png?v=2');
    expect(img).not.toHaveAttribute('srcset');
    expect(img.className).toBe('h-12 w-12 select-none');
  });

  it('joins an existing query with "&"', () => {
    expect(withVersion('/a.png?x=1', 4)).toBe('/a.png?x=1&v=4');
  });
});
